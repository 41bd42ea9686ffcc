#include "commands/download_buttons.h"

#include "engine/log_pane.h"
#include "runtime/files.h"

namespace vantrel {
namespace {

// Says why a button that steers a download did nothing in this state.
void RefuseOutsideDownload(CommandContext& context, const Task* task) {
  const TaskState state = task ? task->State() : TaskState::kListed;
  if (state == TaskState::kStarting) {
    LogRefusal(context, "下载正在启动，请稍候。");
  } else if (state == TaskState::kMerging) {
    LogRefusal(context, "正在合并视频，请稍候。");
  } else {
    LogRefusal(context, "没有正在下载的任务。");
  }
}

}  // namespace

void PauseDownload(CommandContext& context) {
  const std::shared_ptr<Task> task = context.current.Get();
  if (!task || !task->MoveState(TaskState::kDownloading, TaskState::kPaused)) {
    RefuseOutsideDownload(context, task.get());
    return;
  }
  context.pool.Pause();
  context.window.SetDisabled(kPauseButton, true);
  context.window.SetDisabled(kResumeButton, false);
}

void ResumeDownload(CommandContext& context) {
  const std::shared_ptr<Task> task = context.current.Get();
  if (!task || !task->MoveState(TaskState::kPaused, TaskState::kDownloading)) {
    RefuseOutsideDownload(context, task.get());
    return;
  }
  context.pool.Resume();
  context.window.SetDisabled(kPauseButton, false);
  context.window.SetDisabled(kResumeButton, true);
}

void StopDownload(CommandContext& context, FolderAfterStop folder) {
  if (context.current.Ending()) {
    LogRefusal(context, kStillStopping);
    return;
  }
  const std::shared_ptr<Task> task = context.current.Get();
  const TaskState state = task ? task->State() : TaskState::kListed;
  if (state == TaskState::kStarting || !IsDownloading(state)) {
    RefuseOutsideDownload(context, task.get());
    return;
  }
  EndDownload(context, *task, folder);
}

void EndDownload(CommandContext& context, Task& task, FolderAfterStop folder) {
  // Clicks served while the workers end must find the stop under way until it is done.
  context.current.SetEnding(true);
  // From here the tick reports no completion for this download, whatever it finds.
  for (TaskState state = task.State();
       state == TaskState::kDownloading || state == TaskState::kPaused; state = task.State()) {
    if (task.MoveState(state, TaskState::kStopped)) {
      break;
    }
  }
  context.window.SetTimerPeriod(kDownloadTimer, 0);
  // Stop refuses a pool that is still starting or already stopping. The folder may only go
  // once no worker can write into it any more.
  while (!context.pool.Stop(StopDiscard, 0, kPumpEvents)) {
    WaitPumping(context.window, 20, 0);
  }
  if (folder == FolderAfterStop::kRemove) {
    RemoveDirectoryTree(TaskFolder(task));
  } else {
    task.folderKept = true;
  }
  SetIdleButtons(context.window);
  context.current.SetEnding(false);
}

void SetIdleButtons(Controls& window) {
  window.SetDisabled(kParseButton, false);
  window.SetDisabled(kStartButton, false);
  window.SetDisabled(kPauseButton, true);
  window.SetDisabled(kResumeButton, true);
  window.SetDisabled(kStopButton, true);
}

}  // namespace vantrel
