
#include <gtest/gtest.h>

#include <cmath>

#include "download_fixture.h"
#include "gui/control_table.h"
#include "gui/task_lists.h"

namespace vantrel {
namespace {

using test::DownloadTest;
using test::ReadFileBytes;
using test::ScriptedResponse;
namespace fs = std::filesystem;

// Downloads and merges from the given address with "自动下载" and "合并视频" checked, as a
// user would, and checks the video that comes out.
class MergeTest : public DownloadTest {
 protected:
  void ExpectPlayableVideo(const std::string& file) {
    ASSERT_TRUE(fs::exists(file)) << LogText();
    EXPECT_EQ(test::ProbeStreamTypes(file), "video\naudio\n");
    EXPECT_NEAR(test::ProbeDuration(file), 3.0, 0.5);
    EXPECT_EQ(test::DecodeErrors(file), "");
  }
};

TEST_F(MergeTest, PlainStreamBecomesOneVideo) {
  DownloadAndMerge(server.Url("/plain/index.m3u8"));
  ExpectPlayableVideo(downloads.File("task.mp4"));
  // The result stays in view: the rows, the log's line with the video's path, and a done row
  // in the queue list that opens the video. The segments stay unless asked otherwise.
  EXPECT_EQ(window.RowCount(test::kList), 4);
  EXPECT_NE(LogText().find(">>已保存：" + downloads.File("task.mp4")), std::string::npos);
  ASSERT_EQ(window.RowCount(kQueueList), 1);
  EXPECT_EQ(window.CellText(kQueueList, 0, kQueueNameColumn), "task");
  EXPECT_EQ(window.CellText(kQueueList, 0, kQueueStateColumn), "已完成");
  EXPECT_EQ(window.CellText(kQueueList, 0, kQueueResultColumn), downloads.File("task.mp4"));
  EXPECT_TRUE(fs::exists(TaskFile("seg-0.ts")));
  EXPECT_FALSE(fs::exists(TaskFile(".ffmpeg.log")));
  EXPECT_TRUE(window.OpenedWithDesktop().empty());
  EXPECT_FALSE(fs::exists(downloads.File("task.mp4.part")));
  presenter.OpenQueuedVideo(0);
  EXPECT_EQ(window.OpenedWithDesktop(), std::vector<std::string>{downloads.File("task.mp4")});
  // A video moved away since is said so in the log, not handed to the desktop.
  fs::remove(downloads.File("task.mp4"));
  presenter.OpenQueuedVideo(0);
  EXPECT_EQ(window.OpenedWithDesktop().size(), 1u);
  EXPECT_NE(LogText().find("无法打开：" + downloads.File("task.mp4")), std::string::npos);
}

TEST_F(MergeTest, EncryptedStreamWithARelativeKey) {
  window.SetChecked(kDeletePiecesCheck, true);
  window.SetChecked(kOpenFolderCheck, true);
  DownloadAndMerge(server.Url("/aes/index.m3u8"));
  ExpectPlayableVideo(downloads.File("task.mp4"));
  EXPECT_FALSE(fs::exists(downloads.File("task")));
  ASSERT_EQ(window.OpenedWithDesktop().size(), 1u);
  EXPECT_EQ(std::string(window.OpenedWithDesktop()[0]), downloads.path() + "/");
}

TEST_F(MergeTest, MasterPlaylistWhoseVariantTakesItsKeyFromAParentFolder) {
  Serve("/variant/master.m3u8",
        "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=90000\nnone/index.m3u8\n"
        "#EXT-X-STREAM-INF:BANDWIDTH=100000\nv/index.m3u8\n");
  DownloadAndMerge(server.Url("/variant/master.m3u8"));
  ExpectPlayableVideo(downloads.File("task.mp4"));
  EXPECT_EQ(task()->entries[1].url, server.Url("/variant/keys/key.key"));
}

TEST_F(MergeTest, AbsoluteSegmentAddressesWithQueryStrings) {
  std::string playlist = Stream("plain/index.m3u8");
  for (std::size_t at = playlist.find("seg-"); at != std::string::npos;
       at = playlist.find("seg-", at + 1)) {
    const std::size_t end = playlist.find('\n', at);
    const std::string name = playlist.substr(at, end - at);
    const std::string absolute = server.Url("/plain/" + name) + "?session=abc&sig=1";
    playlist.replace(at, name.size(), absolute);
    at += absolute.size();
  }
  Serve("/elsewhere/list.m3u8", playlist);
  DownloadAndMerge(server.Url("/elsewhere/list.m3u8"));
  ExpectPlayableVideo(downloads.File("task.mp4"));
}

TEST_F(MergeTest, ShellCharactersInANameAreNeverRun) {
  // Served as a file, so the server finds it however the client encodes the address.
  const std::string name = "a;b&c$(touch pwned)`touch pwned2`'q'.m3u8";
  fs::copy_file(streams_->File("plain/index.m3u8"), streams_->File("plain/" + name));
  DownloadAndMerge(server.Url("/plain/") + name);
  ExpectPlayableVideo(downloads.File("task.mp4"));
  for (const fs::path& folder :
       {fs::path(downloads.path()), fs::path(TaskFile("")), fs::current_path()}) {
    EXPECT_FALSE(fs::exists(folder / "pwned")) << folder;
    EXPECT_FALSE(fs::exists(folder / "pwned2")) << folder;
  }
}

TEST_F(MergeTest, AFailingOrMissingTranscoderIsReportedAndKeepsTheFolder) {
  Parse(server.Url("/plain/index.m3u8"));
  presenter.Start();
  WaitUntilDone();
  struct Case {
    const char* name;
    std::string script;  // empty: no ffmpeg on the PATH
    std::string reason;
  };
  const Case cases[] = {
      {"missing", "", "无法启动转码程序 ffmpeg"},
      {"exits with 1", "#!/bin/sh\necho 'stand-in failure' >&2\nexit 1\n",
       "转码程序出错，退出码 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PutOnPath("ffmpeg", c.script);
    window.SetChecked(kDeletePiecesCheck, true);
    presenter.Merge();
    WaitUntilDone();
    EXPECT_NE(LogText().find("视频文件合并失败：" + c.reason), std::string::npos) << LogText();
    EXPECT_EQ(LogText().find("视频文件合并完成"), std::string::npos);
    EXPECT_EQ(task()->State(), TaskState::kMergeFailed);
    EXPECT_TRUE(fs::exists(TaskFile("seg-0.ts")));
    EXPECT_FALSE(fs::exists(downloads.File("task.mp4")));
    EXPECT_FALSE(fs::exists(downloads.File("task.mp4.part")));
    EXPECT_GT(window.RowCount(test::kList), 0);
    EXPECT_FALSE(window.IsDisabled(kMergeButton));
  }
  EXPECT_NE(ReadFileBytes(TaskFile(".ffmpeg.log")).find("stand-in failure"), std::string::npos);
}

// A transcoder that stops early leaves a video that plays but is short: the check reads it
// back against what the pieces hold and the task fails, keeping the pieces and the video.
TEST_F(MergeTest, AShortVideoFailsItsCheckAndIsKept) {
  Parse(server.Url("/plain/index.m3u8"));
  presenter.Start();
  WaitUntilDone();
  PutOnPath("ffmpeg", "#!/bin/sh\nfor last; do :; done\nexec " + RealFfmpeg() +
                          " -v error -i index.m3u8 -t 1 -c copy -f mp4 -y \"$last\"\n");
  presenter.Merge();
  WaitUntilDone();
  const std::string video = downloads.File("task.mp4");
  EXPECT_NE(LogText().find("视频检查未通过：视频时长 1."), std::string::npos) << LogText();
  EXPECT_NE(LogText().find("秒，应为 3."), std::string::npos) << LogText();
  EXPECT_NE(LogText().find(" 秒，视频已保留：" + video), std::string::npos) << LogText();
  EXPECT_NEAR(test::ProbeDuration(video), 1, 0.2);
  EXPECT_TRUE(fs::exists(TaskFile("seg-2.ts")));
  EXPECT_EQ(task()->State(), TaskState::kMergeFailed);
  EXPECT_EQ(task()->failureReason.rfind("视频检查未通过：", 0), 0u);

  // The real transcoder then makes the whole video.
  TearDown();
  presenter.Merge();
  WaitUntilDone();
  ExpectPlayableVideo(downloads.File("task.mp4"));
}

TEST_F(MergeTest, MergeIsRefusedWithoutAFinishedDownload) {
  presenter.Merge();  // nothing downloaded
  SlowSegment("seg-0.ts", 1);
  Parse(server.Url("/plain/index.m3u8"));
  presenter.Start();
  presenter.Merge();  // still downloading
  const auto messages = window.Messages();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(std::string(messages[0].title), "提示：");
  EXPECT_EQ(messages[0].text, "没有已下载完成的任务可以合并。");
  EXPECT_EQ(messages[1].text, "文件正在下载，请等待下载完成后再合并。");
  EXPECT_EQ(LogText().find("开始合并文件"), std::string::npos);
  WaitUntilDone();
}

TEST_F(MergeTest, ClearTasksEndsTheDownloadAndEmptiesTheWindow) {
  SlowSegment("seg-0.ts", 1);
  Parse(server.Url("/plain/index.m3u8"));
  presenter.Start();
  presenter.Clear();
  EXPECT_EQ(window.RowCount(test::kList), 0);
  EXPECT_EQ(LogText(), "");
  EXPECT_FALSE(fs::exists(downloads.File("task")));
  EXPECT_EQ(window.TimerPeriod(kDownloadTimer), 0);
}

// Clearing a task whose folder holds downloaded pieces asks first; "否" keeps everything.
TEST_F(MergeTest, ClearingDownloadedPiecesAsksFirst) {
  Parse(server.Url("/plain/index.m3u8"));
  presenter.Start();
  WaitUntilDone();
  window.QueueConfirmAnswer(false);
  presenter.Clear();
  ASSERT_EQ(window.Questions().size(), 1u);
  EXPECT_NE(window.Questions()[0].text.find("删除"), std::string::npos);
  EXPECT_TRUE(fs::exists(TaskFile("seg-0.ts")));
  EXPECT_EQ(window.RowCount(test::kList), 4);

  window.QueueConfirmAnswer(true);
  presenter.Clear();
  EXPECT_EQ(window.Questions().size(), 2u);
  EXPECT_FALSE(fs::exists(downloads.File("task")));
  EXPECT_EQ(window.RowCount(test::kList), 0);

  // A task with nothing downloaded goes without a question.
  Parse(server.Url("/plain/index.m3u8"));
  presenter.Clear();
  EXPECT_EQ(window.Questions().size(), 2u);
}

}  // namespace
}  // namespace vantrel
