// Every command checks the current task's state before it acts: clicks that come while a
// parse, a download or a merge runs leave it alone and say why.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "download_fixture.h"
#include "gui/control_table.h"

namespace vantrel {
namespace {

using test::DownloadTest;
using test::kList;
using test::ReadFileBytes;
using test::ScriptedResponse;
namespace fs = std::filesystem;

class TaskStatesTest : public DownloadTest {
 protected:
  // Each of the three plain segments is delayed by the given time, so a download is still running
  // when the test's later clicks arrive.
  void SlowSegments(double seconds) {
    for (int i = 0; i < 3; ++i) {
      SlowSegment("seg-" + std::to_string(i) + ".ts", seconds);
    }
  }

  // Each of the three stored segments must match its source byte for byte.
  void ExpectPlainSegmentsIn(const std::string& taskName) {
    for (int i = 0; i < 3; ++i) {
      const std::string name = "seg-" + std::to_string(i) + ".ts";
      EXPECT_EQ(ReadFileBytes(downloads.File(taskName + "/" + name)), Stream("plain/" + name))
          << name;
    }
  }
};

// The playlist answer is held for half a second, so the first parse is still running when the
// second Add arrives. With automatic download on, that first task goes on to download. The second
// address must be refused rather than replace it.
TEST_F(TaskStatesTest, ASecondAddDuringAnAutomaticParseLeavesTheFirstDownloadWhole) {
  ScriptedResponse slowList;
  slowList.body = Stream("plain/index.m3u8");
  slowList.delaySeconds = 0.5;
  server.Script("/plain/slow.m3u8", {slowList});
  window.SetChecked(kAutoDownloadCheck, true);
  window.SetText(kAddressBox, std::string(server.Url("/plain/slow.m3u8")));
  presenter.Add();
  const std::shared_ptr<Task> first = session.CurrentTask();
  window.SetText(kAddressBox, std::string(server.Url("/aes/index.m3u8")));
  presenter.Add();
  EXPECT_TRUE(Logged("正在解析地址，请稍候。"));
  WaitForParse();
  WaitUntilDone();

  EXPECT_EQ(session.CurrentTask(), first);
  EXPECT_EQ(first->State(), TaskState::kDone);
  EXPECT_EQ(server.RequestCount("/plain/slow.m3u8"), 2);  // read once, stored once
  EXPECT_EQ(server.RequestCount("/aes/index.m3u8"), 0);
  ExpectPlainSegmentsIn("task");
  // The list holds only the first task's rows; the refused address adds none.
  EXPECT_EQ(window.RowCount(kList), 4);
  EXPECT_TRUE(Logged("文件全部下载完成"));
}

// While a download runs, "添加" queues the address and "开始" is refused.
TEST_F(TaskStatesTest, AddQueuesAndStartIsRefusedDuringADownload) {
  SlowSegments(0.5);
  window.SetChecked(kAutoDownloadCheck, true);
  Parse(server.Url("/plain/index.m3u8"));
  // Automatic download is on, so Parse returns with the task already downloading.
  ASSERT_EQ(task()->State(), TaskState::kDownloading);

  window.SetText(kAddressBox, std::string(server.Url("/aes/index.m3u8")));
  presenter.Add();
  presenter.Start();
  EXPECT_TRUE(Logged("已加入队列：task  " + server.Url("/aes/index.m3u8")));
  EXPECT_TRUE(Logged("文件正在下载，请勿重复开始。"));
  // Both refusals are written to the log, and neither opens a message box.
  EXPECT_TRUE(window.Messages().empty());
  WaitUntilDone();

  EXPECT_EQ(session.CurrentTask(), task());
  EXPECT_EQ(task()->State(), TaskState::kDone);
  EXPECT_EQ(server.RequestCount("/aes/index.m3u8"), 0);
  // One request for the first segment shows that the refused Start fetched nothing again.
  EXPECT_EQ(server.RequestCount("/plain/seg-0.ts"), 1);
  ExpectPlainSegmentsIn("task");
  for (int row = 0; row < 4; ++row) {
    EXPECT_EQ(Cell(row, 2), "已完成") << row;
  }
}

// The steering calls run first with no task at all, then with a listed but undownloaded task whose
// folder already holds a file. Neither run may change the state or delete that file.
TEST_F(TaskStatesTest, ButtonsThatSteerADownloadDoNothingWithoutOne) {
  presenter.Pause();
  presenter.Resume();
  presenter.Stop();
  Parse(server.Url("/plain/index.m3u8"));
  fs::create_directory(downloads.File("task"));
  test::WriteFileBytes(downloads.File("task/keep.ts"), "an earlier download's piece");
  presenter.Resume();
  presenter.Stop();
  EXPECT_EQ(task()->State(), TaskState::kListed);
  EXPECT_TRUE(Logged("没有正在下载的任务。"));
  EXPECT_EQ(ReadFileBytes(downloads.File("task/keep.ts")), "an earlier download's piece");
}

// Two-second segments keep the download running when Stop comes. Merging is switched on, so a
// completion reported after the stop would also show as a merge message.
TEST_F(TaskStatesTest, NothingIsReportedAfterAStop) {
  SlowSegments(2);
  window.SetChecked(kMergeCheck, true);
  Parse(server.Url("/plain/index.m3u8"));
  presenter.Start();
  presenter.Stop();
  // A timer tick already on its way when the stop came.
  presenter.Tick();
  WaitUntilDone();
  EXPECT_EQ(task()->State(), TaskState::kStopped);
  EXPECT_FALSE(Logged("文件全部下载完成"));
  EXPECT_FALSE(Logged("开始合并文件"));
  EXPECT_EQ(window.RowCount(kFailedList), 0);
  EXPECT_TRUE(fs::exists(downloads.File("task")));  // kept for "开始" to continue
}

// Clicks while the transcoder runs: nothing starts, clears or merges; an address waits in the
// queue.
TEST_F(TaskStatesTest, ClicksDuringAMergeLeaveItAlone) {
  Parse(server.Url("/plain/index.m3u8"));
  presenter.Start();
  WaitUntilDone();
  ASSERT_EQ(task()->State(), TaskState::kDone);
  // ffmpeg, a moment late, so the clicks meet the merge while it runs.
  PutOnPath("ffmpeg", "#!/bin/sh\nsleep 1\nexec " + RealFfmpeg() + " \"$@\"\n");

  // The merge runs in the background, so the task reads as merging as soon as Merge returns.
  presenter.Merge();
  ASSERT_EQ(task()->State(), TaskState::kMerging);
  std::vector<std::string> disabledDuringMerge;
  for (const std::string_view button : {kParseButton, kStartButton, kClearButton, kMergeButton}) {
    if (window.IsDisabled(button)) {
      disabledDuringMerge.emplace_back(button);
    }
  }
  EXPECT_FALSE(window.IsDisabled(kStopButton));  // it ends the merge
  presenter.Start();
  presenter.Clear();
  presenter.Pause();
  window.SetText(kAddressBox, std::string(server.Url("/aes/index.m3u8")));
  presenter.Add();
  presenter.Merge();
  const std::string logDuringMerge = LogText();
  WaitUntilDone();

  // All four of parse, start, clear and merge must have been disabled while the merge ran.
  EXPECT_EQ(disabledDuringMerge.size(), 4u);
  std::size_t refusals = 0;
  // Each search starts one past the last match, so every refusal line is counted once.
  for (std::size_t at = logDuringMerge.find(">>正在合并视频，请稍候。"); at != std::string::npos;
       at = logDuringMerge.find(">>正在合并视频，请稍候。", at + 1)) {
    ++refusals;
  }
  EXPECT_EQ(refusals, 3u) << logDuringMerge;  // start, clear, pause
  EXPECT_NE(logDuringMerge.find(">>已加入队列："), std::string::npos) << logDuringMerge;
  // Among the refusals, exactly one reaches a message box, and it carries the merge-in-progress
  // text.
  ASSERT_EQ(window.Messages().size(), 1u);
  EXPECT_EQ(window.Messages()[0].text, "正在合并视频，请稍候。");
  // The address queued during the merge is never fetched.
  EXPECT_EQ(server.RequestCount("/aes/index.m3u8"), 0);
  EXPECT_EQ(task()->State(), TaskState::kMerged);
  // The merged file of the three segments must last about three seconds, give or take half a
  // second.
  EXPECT_NEAR(test::ProbeDuration(downloads.File("task.mp4")), 3.0, 0.5);
  ExpectPlainSegmentsIn("task");  // "清除任务" did not take the folder ffmpeg read
  // Once the merge ends, the buttons disabled for it come back and Stop is disabled again.
  EXPECT_FALSE(window.IsDisabled(kParseButton));
  EXPECT_FALSE(window.IsDisabled(kClearButton));
  EXPECT_FALSE(window.IsDisabled(kMergeButton));
  EXPECT_TRUE(window.IsDisabled(kStopButton));
}

// Two tasks run one after the other under the same download folder. Each must keep its own name,
// entries and subfolder named from the name box.
TEST_F(TaskStatesTest, TwoTasksKeepTheirEntriesFoldersAndNames) {
  window.SetText(kNameBox, "first");
  Parse(server.Url("/plain/index.m3u8"));
  const std::shared_ptr<Task> first = task();
  presenter.Start();
  WaitUntilDone();

  window.SetText(kNameBox, "second");
  Parse(server.Url("/aes/index.m3u8"));
  const std::shared_ptr<Task> second = task();
  ASSERT_NE(first, second);
  presenter.Start();
  WaitUntilDone();

  EXPECT_EQ(first->State(), TaskState::kDone);
  EXPECT_EQ(second->State(), TaskState::kDone);
  EXPECT_EQ(std::string(first->taskName), "first");
  EXPECT_EQ(std::string(second->taskName), "second");
  EXPECT_EQ(first->folder, second->folder);
  EXPECT_EQ(first->entries[1].url, server.Url("/plain/seg-0.ts"));
  EXPECT_EQ(std::string(first->entries[1].fileName), "seg-0.ts");
  // The plain stream has no key entry. The encrypted stream's key sits right after its first
  // entry, and its file appears only in the second folder.
  EXPECT_TRUE(std::none_of(first->entries.begin(), first->entries.end(),
                           [](const Entry& entry) { return entry.kind == EntryKind::kKey; }));
  EXPECT_EQ(second->entries[1].url, server.Url("/aes/key.key"));
  EXPECT_EQ(second->entries[1].kind, EntryKind::kKey);
  ExpectPlainSegmentsIn("first");
  EXPECT_EQ(ReadFileBytes(downloads.File("second/seg-0.ts")).substr(0, 1), "\x47");
  EXPECT_EQ(ReadFileBytes(downloads.File("second/key.key")), Stream("aes/key.key"));
  EXPECT_FALSE(fs::exists(downloads.File("first/key.key")));
}

}  // namespace
}  // namespace vantrel
