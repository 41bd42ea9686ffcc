#include "commands/scheduler_tick.h"

#include "commands/download_buttons.h"
#include "commands/merge_command.h"
#include "engine/log_pane.h"
#include "runtime/convert.h"
#include "runtime/encoding.h"
#include "runtime/files.h"
#include "runtime/folders.h"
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
  if (pool.IsIdle()) {
    window.SetDisabled(kStartButton, false);
    pool.Stop(StopDiscard, 0, kNoPumping);
  }
  if (pool.State() != PoolStopped) {
    return;
  }
  window.SetTimerPeriod(kDownloadTimer, 0);
  SetIdleButtons(window);
  if (!task) {
    return;
  }
  const TaskState state = task->State();
  if (state != TaskState::kDownloading && state != TaskState::kPaused) {
    // Stopped while it started: whatever the start left behind goes, as after any stop.
    if (state == TaskState::kStopped) {
      RemoveDirectoryTree(TaskFolder(*task));
    }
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
  if (window.IsChecked(kMergeCheck) && merge) {
    merge();
    window.ProcessEvents();
  }
}

}  // namespace vantrel
