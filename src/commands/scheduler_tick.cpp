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

void AddFailedRow(Controls& window, const Task& task) {
  const int row = window.InsertRow(kFailedList);
  window.SetTabCaption(kListTabs, kFailedTab,
                       ConcatText(window.GetTabCaption(kListTabs, kFailedTab), "(",
                                  ToText(window.RowCount(kFailedList)), ")"));
  window.SetCellText(kFailedList, row, kFailedIndexColumn, ToText(row + 1));
  window.SetCellText(kFailedList, row, kFailedNameColumn, task.taskName);
}

}  // namespace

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
    task->MoveState(state, TaskState::kFailed);
    AddFailedRow(window, *task);
    RemoveDirectoryTree(TaskFolder(*task));
    return;
  }
  // A task folder removed under the download holds nothing to merge.
  if (!IsDirectory(TaskFolder(*task))) {
    task->MoveState(state, TaskState::kFailed);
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
