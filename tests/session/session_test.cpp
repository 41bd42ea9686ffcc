// The session's transitions as the window and the command line use them: a download from "添加"
// to the video, a rerun of a task that is done, a stopped merge, and the threads a download
// runs on.

#include "session/session.h"

#include <set>

#include "session_fixture.h"

namespace vantrel {
namespace {

using test::ReadFileBytes;
using test::ScriptedResponse;
using test::SessionTest;
namespace fs = std::filesystem;

int SegmentRequests(test::LocalServer& server, const std::string& stream) {
  int requests = 0;
  for (int i = 0; i < 3; ++i) {
    requests += server.RequestCount("/" + stream + "/seg-" + std::to_string(i) + ".ts");
  }
  return requests;
}

TEST_F(SessionTest, AddDownloadsAndMergesThePlainStream) {
  settings.merge = true;
  ASSERT_TRUE(AddAndWait(server.Url("/plain/index.m3u8")).ok);
  EXPECT_TRUE(fs::exists(downloads.File("task.mp4"))) << ::testing::PrintToString(observer.Lines());
  EXPECT_NEAR(test::ProbeDuration(downloads.File("task.mp4")), 3.0, 0.5);
  EXPECT_FALSE(fs::exists(downloads.File("task.mp4.part")));
  EXPECT_TRUE(observer.Logged("文件全部下载完成"));
  EXPECT_TRUE(observer.Logged("视频文件合并完成：task.mp4"));
  // The states the observers saw, in order.
  const std::vector<TaskState> expected{TaskState::kListed, TaskState::kDownloading,
                                        TaskState::kDone, TaskState::kMerging, TaskState::kMerged};
  EXPECT_EQ(observer.States(), expected);
  // The merged task stays in view, and in the queue as done with its video.
  ASSERT_NE(session.CurrentTask(), nullptr);
  EXPECT_EQ(session.CurrentTask()->State(), TaskState::kMerged);
  EXPECT_TRUE(observer.Logged("已保存：" + downloads.File("task.mp4")));
  const DownloadQueue queue = session.Queue();
  ASSERT_EQ(queue.Size(), 1u);
  EXPECT_EQ(queue.Entries()[0].state, QueueState::kDone);
  EXPECT_EQ(queue.Entries()[0].result, downloads.File("task.mp4"));
}

// No name typed and no automatic naming: the playlist's title names the task ("/" made safe),
// and a playlist without one takes the clock's name; nothing is asked.
TEST_F(SessionTest, AnEmptyNameTakesThePlaylistsTitleElseTheClock) {
  settings.merge = true;
  settings.name = "";
  std::string titled = Stream("plain/index.m3u8");
  titled.insert(titled.find('\n') + 1, "#PLAYLIST:Show/Episode 1\n");
  for (const char* segment : {"seg-0.ts", "seg-1.ts", "seg-2.ts"}) {
    Serve(std::string("/titled/") + segment, Stream(std::string("plain/") + segment));
  }
  Serve("/titled/index.m3u8", titled);
  ASSERT_TRUE(AddAndWait(server.Url("/titled/index.m3u8")).ok);
  EXPECT_TRUE(fs::exists(downloads.File("Show_Episode 1.mp4")))
      << ::testing::PrintToString(observer.Lines());
  EXPECT_TRUE(observer.Logged("未填写文件名称，使用 Show_Episode 1"));

  ASSERT_TRUE(AddAndWait(server.Url("/plain/index.m3u8")).ok);
  const std::string name = Current()->taskName;
  EXPECT_EQ(name.size(), 14u);
  EXPECT_EQ(name.find_first_not_of("0123456789"), std::string::npos);
  EXPECT_TRUE(fs::exists(downloads.File(name + ".mp4")));
}

// The same task again under the same name: its video is the answer, and nothing is fetched or
// merged again; a name taken by something else takes the next free one.
TEST_F(SessionTest, ATaskThatMadeItsVideoIsDoneAtOnce) {
  settings.merge = true;
  ASSERT_TRUE(AddAndWait(server.Url("/plain/index.m3u8")).ok);
  ASSERT_TRUE(fs::exists(downloads.File("task.mp4")));
  const auto madeAt = fs::last_write_time(downloads.File("task.mp4"));
  const int segments = SegmentRequests(server, "plain");

  ASSERT_TRUE(AddAndWait(server.Url("/plain/index.m3u8")).ok);
  EXPECT_TRUE(observer.Logged("视频文件已存在：" + downloads.File("task.mp4")));
  EXPECT_EQ(SegmentRequests(server, "plain"), segments);
  EXPECT_EQ(fs::last_write_time(downloads.File("task.mp4")), madeAt);
  EXPECT_FALSE(fs::exists(downloads.File("task_2")));

  // Another address under that name is another task.
  ASSERT_TRUE(AddAndWait(server.Url("/aes/index.m3u8")).ok);
  EXPECT_TRUE(fs::exists(downloads.File("task_2.mp4")));
  EXPECT_TRUE(observer.Logged("下载目录中已有 task，改用 task_2"));
}

// "停止" during a merge ends the transcoder at once: no video, no temporary file, the pieces
// kept; a later merge makes the video from them.
TEST_F(SessionTest, AStopDuringAMergeKeepsThePiecesAndLeavesNoVideo) {
  test::TempDir tools;
  test::WriteFileBytes(
      tools.File("ffmpeg"),
      "#!/bin/sh\nfor last; do :; done\necho partial > \"$last\"\nexec sleep 60\n");
  fs::permissions(tools.File("ffmpeg"), fs::perms::owner_all);
  const std::string path = std::getenv("PATH");
  setenv("PATH", (tools.path() + ":" + path).c_str(), 1);
  settings.merge = true;
  session.Add(std::string(server.Url("/plain/index.m3u8")));
  ASSERT_TRUE(test::WaitUntil([&] { return fs::exists(downloads.File("task.mp4.part")); }));
  const auto stopped = std::chrono::steady_clock::now();
  EXPECT_TRUE(session.Stop().ok);
  session.WaitUntilIdle();
  EXPECT_LT(std::chrono::steady_clock::now() - stopped, std::chrono::seconds(3));
  setenv("PATH", path.c_str(), 1);

  const std::shared_ptr<Task> task = session.CurrentTask();
  ASSERT_TRUE(task);
  EXPECT_EQ(task->State(), TaskState::kStopped);
  EXPECT_FALSE(observer.Logged("视频文件合并完成"));
  EXPECT_FALSE(fs::exists(downloads.File("task.mp4")));
  EXPECT_FALSE(fs::exists(downloads.File("task.mp4.part")));
  EXPECT_EQ(ReadFileBytes(TaskFile("seg-1.ts")), Stream("plain/seg-1.ts"));

  const int segments = SegmentRequests(server, "plain");
  EXPECT_TRUE(session.Merge().ok);
  session.WaitUntilIdle();
  EXPECT_NEAR(test::ProbeDuration(downloads.File("task.mp4")), 3.0, 0.5);
  EXPECT_EQ(SegmentRequests(server, "plain"), segments);
}

}  // namespace
}  // namespace vantrel
