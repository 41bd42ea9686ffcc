// Every command checks the current task's state before it acts: clicks that come while a
// parse, a download or a merge runs leave it alone and say why.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "download_fixture.h"

namespace vantrel {
namespace {

using test::DownloadTest;
using test::kList;
using test::ReadFileBytes;
using test::ScriptedResponse;
namespace fs = std::filesystem;

// Adds helpers over DownloadTest for the three segments of the plain stream and for searching the
// log.
class TaskStatesTest : public DownloadTest {
 protected:
  // Delays every plain segment so that a download is still running when the next click comes.
  void SlowSegments(double seconds) {
    for (int i = 0; i < 3; ++i) {
      SlowSegment("seg-" + std::to_string(i) + ".ts", seconds);
    }
  }

  // Compares each segment in the task's folder byte for byte with the file the server serves.
  void ExpectPlainSegmentsIn(const std::string& taskName) {
    for (int i = 0; i < 3; ++i) {
      const std::string name = "seg-" + std::to_string(i) + ".ts";
      EXPECT_EQ(ReadFileBytes(downloads.File(taskName + "/" + name)), Stream("plain/" + name))
          << name;
    }
  }

  // Looks for the message preceded by ">>", as the log records it.
  bool Logged(const std::string& line) { return LogText().find(">>" + line) != std::string::npos; }
};

// With auto-download on, the first parse waits 0.5 s for its list. The second add comes while that
// parse runs and must be refused without the aes list ever being requested.
TEST_F(TaskStatesTest, ASecondAddDuringAnAutomaticParseLeavesTheFirstDownloadWhole) {
  ScriptedResponse slowList;
  slowList.body = Stream("plain/index.m3u8");
  slowList.delaySeconds = 0.5;
  server.Script("/plain/slow.m3u8", {slowList});
  window.SetChecked("选择框_自动下载", true);
  window.SetText("编辑框_网址", FromUtf8(server.Url("/plain/slow.m3u8")));
  parses.StartParse();
  const std::shared_ptr<Task> first = current.Get();
  window.SetText("编辑框_网址", FromUtf8(server.Url("/aes/index.m3u8")));
  parses.StartParse();
  EXPECT_TRUE(Logged("正在解析地址，请稍候。"));
  parses.WaitForParses();
  TickUntilDone();

  EXPECT_EQ(current.Get(), first);
  EXPECT_EQ(first->State(), TaskState::kDone);
  EXPECT_EQ(server.RequestCount("/plain/slow.m3u8"), 2);  // read once, stored once
  EXPECT_EQ(server.RequestCount("/aes/index.m3u8"), 0);
  ExpectPlainSegmentsIn("task");
  EXPECT_EQ(window.RowCount(kList), 4);
  EXPECT_TRUE(Logged("文件全部下载完成"));
}

// Auto-download starts the plain download right after the parse. A second add and a start during
// that download are each refused with their own log line and no message box.
TEST_F(TaskStatesTest, AddAndStartDuringADownloadAreRefused) {
  SlowSegments(0.5);
  window.SetChecked("选择框_自动下载", true);
  Parse(server.Url("/plain/index.m3u8"));
  ASSERT_EQ(task()->State(), TaskState::kDownloading);

  window.SetText("编辑框_网址", FromUtf8(server.Url("/aes/index.m3u8")));
  parses.StartParse();
  parses.WaitForParses();
  DownloadCommand(context);
  EXPECT_TRUE(Logged("文件正在下载，请等待下载完成或先停止。"));
  EXPECT_TRUE(Logged("文件正在下载，请勿重复开始。"));
  EXPECT_TRUE(window.Messages().empty());
  TickUntilDone();

  EXPECT_EQ(current.Get(), task());
  EXPECT_EQ(task()->State(), TaskState::kDone);
  EXPECT_EQ(server.RequestCount("/aes/index.m3u8"), 0);
  // One request for seg-0 shows the refused start did not fetch the segments again.
  EXPECT_EQ(server.RequestCount("/plain/seg-0.ts"), 1);
  ExpectPlainSegmentsIn("task");
  for (int row = 0; row < 4; ++row) {
    EXPECT_EQ(Cell(row, 2), "已完成") << row;
  }
}

// Pause, resume and stop run first with no task, then resume and stop run on a task that is only
// listed. None of them acts: the pool stays stopped and a file from an earlier download in the
// task's folder is kept.
TEST_F(TaskStatesTest, ButtonsThatSteerADownloadDoNothingWithoutOne) {
  PauseDownload(context);
  ResumeDownload(context);
  StopDownload(context);
  Parse(server.Url("/plain/index.m3u8"));
  fs::create_directory(downloads.File("task"));
  test::WriteFileBytes(downloads.File("task/keep.ts"), "an earlier download's piece");
  ResumeDownload(context);
  StopDownload(context);
  EXPECT_EQ(task()->State(), TaskState::kListed);
  EXPECT_EQ(pool.State(), PoolStopped);
  EXPECT_TRUE(Logged("没有正在下载的任务。"));
  EXPECT_EQ(ReadFileBytes(downloads.File("task/keep.ts")), "an earlier download's piece");
}

// The stop comes while the segments are delayed by 2 s.
TEST_F(TaskStatesTest, ATickAfterAStopReportsNothing) {
  SlowSegments(2);
  Parse(server.Url("/plain/index.m3u8"));
  DownloadCommand(context);
  StopDownload(context);
  // A tick already on its way when the stop came.
  window.SetTimerPeriod("时钟1", 1000);
  window.SetChecked("选择框_合并视频", true);
  Tick();
  EXPECT_EQ(task()->State(), TaskState::kStopped);
  EXPECT_FALSE(Logged("文件全部下载完成"));
  EXPECT_EQ(merges, 0);
  EXPECT_EQ(window.RowCount("超级列表框_失败"), 0);
  EXPECT_FALSE(fs::exists(downloads.File("task")));
}

TEST_F(TaskStatesTest, ClicksDuringAMergeLeaveItAlone) {
  Parse(server.Url("/plain/index.m3u8"));
  DownloadCommand(context);
  TickUntilDone();
  ASSERT_EQ(task()->State(), TaskState::kDone);
  // ffmpeg, a moment late, so the clicks meet the merge while it runs.
  const std::string transcoder = downloads.File("slow-ffmpeg");
  // The script sleeps one second and then hands its arguments to ffmpeg; owner_all makes it
  // executable.
  test::WriteFileBytes(transcoder, "#!/bin/sh\nsleep 1\nexec ffmpeg \"$@\"\n");
  fs::permissions(transcoder, fs::perms::owner_all);

  std::string logDuringMerge;
  std::vector<std::string> disabledDuringMerge;
  window.SetEventHook([&] {
    // The hook clears itself first so that it runs only once.
    window.SetEventHook({});
    for (const char* button :
         {"按钮_解析", "按钮_下载", "按钮_停止", "按钮_清除任务", "按钮_合并"}) {
      if (window.IsDisabled(button)) {
        disabledDuringMerge.push_back(button);
      }
    }
    DownloadCommand(context);
    ClearTasks(context);
    StopDownload(context);
    PauseDownload(context);
    window.SetText("编辑框_网址", FromUtf8(server.Url("/aes/index.m3u8")));
    parses.StartParse();
    MergeCommand(context);
    logDuringMerge = LogText();
  });
  // kKeep leaves the segments in place so they can be compared after the merge.
  EXPECT_TRUE(MergeSegments(context, task(), PiecesAfterMerge::kKeep, FromUtf8(transcoder)));

  EXPECT_EQ(disabledDuringMerge.size(), 5u);
  std::size_t refusals = 0;
  // Each search starts one past the last hit, so each occurrence is counted once.
  for (std::size_t at = logDuringMerge.find(">>正在合并视频，请稍候。"); at != std::string::npos;
       at = logDuringMerge.find(">>正在合并视频，请稍候。", at + 1)) {
    ++refusals;
  }
  EXPECT_EQ(refusals, 5u) << logDuringMerge;  // start, clear, stop, pause, add
  // Only one of the clicks raises a message box; the others only log.
  ASSERT_EQ(window.Messages().size(), 1u);
  EXPECT_EQ(ToUtf8(window.Messages()[0].message), "正在合并视频，请稍候。");
  // When the merge ends, the pool is stopped and the controls are back: parse, clear and merge
  // enabled, stop disabled.
  EXPECT_EQ(pool.State(), PoolStopped);
  EXPECT_EQ(server.RequestCount("/aes/index.m3u8"), 0);
  EXPECT_EQ(task()->State(), TaskState::kMerged);
  EXPECT_NEAR(test::ProbeDuration(downloads.File("task.mp4")), 3.0, 0.5);
  ExpectPlainSegmentsIn("task");  // "清除任务" did not take the folder ffmpeg read
  EXPECT_FALSE(window.IsDisabled("按钮_解析"));
  EXPECT_FALSE(window.IsDisabled("按钮_清除任务"));
  EXPECT_FALSE(window.IsDisabled("按钮_合并"));
  EXPECT_TRUE(window.IsDisabled("按钮_停止"));
}

// A stop serves the window's events while the workers end, once more after the pool stopped:
// a click served then must not start a download that the rest of the stop would undo.
TEST_F(TaskStatesTest, AStartServedWhileAStopEndsIsRefused) {
  SlowSegments(2);
  // This pool pumps the window while it stops, which is what lets the hook make a click in the
  // middle of ClearTasks.
  WorkerPool pumpingPool([this] { window.ProcessEvents(); });
  CommandContext pumping{pumpingPool, window, logLock, current};
  window.SetText("编辑框_命名", "first");
  Parse(server.Url("/plain/index.m3u8"));
  DownloadCommand(pumping);
  // 100 ms lets the download get its workers going before the clear stops them.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  std::string logDuringStop;
  window.SetEventHook([&] {
    // The hook acts only after the pool reports stopped, in the window the comment above
    // describes.
    if (pumpingPool.State() == PoolStopped) {
      window.SetEventHook({});
      window.SetText("编辑框_命名", "second");
      DownloadCommand(pumping);
      parses.StartParse();
      logDuringStop = LogText();  // the clear empties the log afterwards
    }
  });
  // ClearTasks stops the running download; afterwards no task is current and the download folder
  // is empty, so the second start left no folder behind.
  ClearTasks(pumping);
  window.SetEventHook({});
  parses.WaitForParses();

  EXPECT_NE(logDuringStop.find(">>上一个下载正在停止，请稍候。"), std::string::npos)
      << logDuringStop;
  EXPECT_EQ(pumpingPool.State(), PoolStopped);
  EXPECT_EQ(current.Get(), nullptr);
  EXPECT_EQ(task()->State(), TaskState::kStopped);
  EXPECT_TRUE(fs::is_empty(downloads.path()));
}

// Two downloads go into one folder, one after the other. Each task keeps its own name, entry list
// and subfolder, and only the aes task lists a key.
TEST_F(TaskStatesTest, TwoTasksKeepTheirEntriesFoldersAndNames) {
  window.SetText("编辑框_命名", "first");
  Parse(server.Url("/plain/index.m3u8"));
  const std::shared_ptr<Task> first = task();
  DownloadCommand(context);
  TickUntilDone();

  window.SetText("编辑框_命名", "second");
  Parse(server.Url("/aes/index.m3u8"));
  const std::shared_ptr<Task> second = task();
  ASSERT_NE(first, second);
  DownloadCommand(context);
  TickUntilDone();

  EXPECT_EQ(first->State(), TaskState::kDone);
  EXPECT_EQ(second->State(), TaskState::kDone);
  EXPECT_EQ(ToUtf8(first->taskName), "first");
  EXPECT_EQ(ToUtf8(second->taskName), "second");
  EXPECT_EQ(first->folder, second->folder);
  // Index 1 holds the first segment in the plain list but the key in the aes list.
  EXPECT_EQ(first->urlList[1], server.Url("/plain/seg-0.ts"));
  EXPECT_EQ(ToUtf8(first->fileNames[1]), "seg-0.ts");
  EXPECT_EQ(std::count(first->kinds.begin(), first->kinds.end(), EntryKind::kKey), 0);
  EXPECT_EQ(second->urlList[1], server.Url("/aes/key.key"));
  EXPECT_EQ(second->kinds[1], EntryKind::kKey);
  ExpectPlainSegmentsIn("first");
  // For the aes segments only the first byte, the transport stream sync byte 0x47, is checked.
  EXPECT_EQ(ReadFileBytes(downloads.File("second/seg-0.ts")).substr(0, 1), "\x47");
  EXPECT_EQ(ReadFileBytes(downloads.File("second/key.key")), Stream("aes/key.key"));
  EXPECT_FALSE(fs::exists(downloads.File("first/key.key")));
}

}  // namespace
}  // namespace vantrel
