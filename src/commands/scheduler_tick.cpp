#include "commands/scheduler_tick.h"

#include <algorithm>
#include "commands/download_buttons.h"
#include "commands/merge_command.h"

#include "engine/download_segment.h"
#include "engine/log_pane.h"
#include "engine/now_milliseconds.h"
#include "runtime/byte_units.h"
#include "runtime/convert.h"
#include "runtime/encoding.h"
#include "runtime/files.h"
#include "runtime/folders.h"
#include "window/control_table.h"
#include "window/task_lists.h"

namespace vantrel {
namespace {

// The caption without the count a failure gave it: "失败任务(3)" is "失败任务".
std::string_view CaptionWithoutCount(std::string_view caption) {
  if (caption.empty() || caption.back() != ')') {
    return caption;
  }
  const std::size_t open = caption.rfind('(');
  if (open == std::string_view::npos || open + 2 >= caption.size()) {
    return caption;
  }
  for (std::size_t i = open + 1; i + 1 < caption.size(); ++i) {
    if (caption[i] < '0' || caption[i] > '9') {
      return caption;
    }
  }
  return caption.substr(0, open);
}

// The name of the first entry that ran out of attempts.
Text FailedEntryName(const Task& task) {
  for (std::size_t i = 0; i < task.EntryCount(); ++i) {
    if (task.Progress(i).state == EntryState::kError) {
      return task.fileNames[i];
    }
  }
  return {};
}

double NowSeconds() {
  return static_cast<double>(NowMilliseconds()) / 1000;
}

// "12.3 MB  2.10 MB/s  剩余 0:00:12": stored so far, the speed of the last seconds, the time
// left (dashes until it can be told).
Text DownloadFigures(Task& task) {
  task.speed.Sample(NowSeconds(), task.bytesReceived);
  ProgressInputs inputs;
  inputs.storedBytes = task.bytesStored;
  inputs.totalSeconds = task.totalSeconds;
  inputs.bytesPerSecond = task.speed.BytesPerSecond();
  for (std::size_t i = 0; i < task.EntryCount(); ++i) {
    const bool segment = task.kinds[i] == EntryKind::kSegment;
    inputs.segmentCount += segment ? 1 : 0;
    if (segment && task.Progress(i).state == EntryState::kDone) {
      ++inputs.storedSegments;
      inputs.storedSeconds += task.durations[i];
    }
  }
  const std::optional<double> left = SecondsLeft(inputs);
  return ConcatText(FormatBytes(inputs.storedBytes), "  ", FormatSpeed(inputs.bytesPerSecond),
                    FromUtf8("  剩余 "), left ? FormatClock(*left) : Text("-:--:--"));
}

// The end-of-download line: what this run fetched, in how long, at what mean speed.
Text ArrivalSummary(const Task& task) {
  const std::int64_t fetched = task.bytesStored - task.bytesKept;
  const double seconds = std::max(NowSeconds() - task.startedAt, 0.001);
  return ConcatText(FromUtf8("共下载 "), FormatBytes(fetched), FromUtf8("，用时 "),
                    FormatClock(seconds), FromUtf8("，平均速度 "),
                    FormatSpeed(static_cast<double>(fetched) / seconds));
}

}  // namespace

void AddFailedRow(Controls& window, std::string_view name, std::string_view reason) {
  const int row = window.InsertRow(kFailedList);
  // One count in the caption, however many failures came before.
  window.SetTabCaption(kListTabs, kFailedTab,
                       ConcatText(CaptionWithoutCount(window.GetTabCaption(kListTabs, kFailedTab)),
                                  "(", ToText(window.RowCount(kFailedList)), ")"));
  window.SetCellText(kFailedList, row, kFailedIndexColumn, ToText(row + 1));
  window.SetCellText(kFailedList, row, kFailedNameColumn, name);
  window.SetCellText(kFailedList, row, kFailedStateColumn, reason);
}

void SchedulerTick(CommandContext& context, const std::function<void()>& merge) {
  Controls& window = context.window;
  WorkerPool& pool = context.pool;
  const std::shared_ptr<Task> task = context.current.Get();
  // A task still being read has no entries to count yet (its parse fills them).
  const bool listed = task && task->State() != TaskState::kParsing;
  const int total = listed ? static_cast<int>(task->EntryCount()) : 0;
  window.SetPartText(kMainStatusBar, 1,
                     FormatText(FromUtf8("总任务:%d，正下载:%d，剩余:%d"), total, pool.BusyCount(),
                                pool.QueuedCount()));
  if (task && IsDownloading(task->State())) {
    window.SetPartText(kMainStatusBar, 2, DownloadFigures(*task));
  }
  if (pool.IsIdle()) {
    window.SetDisabled(kStartButton, false);
    pool.Stop(StopDiscard, 0, kNoPumping);
  }
  if (pool.State() != PoolStopped) {
    return;
  }
  window.SetTimerPeriod(kDownloadTimer, 0);
  SetIdleButtons(window);
  window.SetPartText(kMainStatusBar, 2, FromUtf8(kVersionText));
  if (!task) {
    return;
  }
  const TaskState state = task->State();
  if (state != TaskState::kDownloading && state != TaskState::kPaused) {
    // Stopped while it started: whatever the start left behind goes, as after any stop.
    if (state == TaskState::kStopped && !task->folderKept) {
      RemoveDirectoryTree(TaskFolder(*task));
    }
    return;
  }
  // A write that failed ends the download with its cause; what was stored stays for a later
  // run.
  if (const int error = task->writeError; error != 0) {
    task->failureReason = ConcatText(FromUtf8("文件写入失败："), WriteFaultCause(error));
    task->MoveState(state, TaskState::kFailed);
    AddFailedRow(window, task->taskName, task->failureReason);
    return;
  }
  // So does a fault no retry could mend, such as a certificate that fails its check.
  if (const std::optional<Text> fault = task->Fault()) {
    task->failureReason = *fault;
    task->MoveState(state, TaskState::kFailed);
    AddFailedRow(window, task->taskName, task->failureReason);
    return;
  }
  if (task->failureFlag == 1) {
    task->failureReason = ConcatText(FromUtf8("文件下载失败:"), FailedEntryName(*task));
    task->MoveState(state, TaskState::kFailed);
    AddFailedRow(window, task->taskName, task->failureReason);
    RemoveDirectoryTree(TaskFolder(*task));
    return;
  }
  // A task folder removed under the download holds nothing to merge.
  if (!IsDirectory(TaskFolder(*task))) {
    task->failureReason = FromUtf8("下载目录已被删除");
    task->MoveState(state, TaskState::kFailed);
    AddFailedRow(window, task->taskName, task->failureReason);
    return;
  }
  if (!task->MoveState(state, TaskState::kDone)) {
    return;
  }
  PrepareLocalPlaylist(*task);
  AppendLog(window, context.logLock, FromUtf8("文件全部下载完成"));
  AppendLog(window, context.logLock, ArrivalSummary(*task));
  if (window.IsChecked(kMergeCheck) && merge) {
    merge();
    window.ProcessEvents();
  }
}

}  // namespace vantrel
