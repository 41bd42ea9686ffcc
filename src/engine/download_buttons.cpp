#include "engine/download_buttons.h"

#include "engine/local_playlist.h"
#include "engine/log_pane.h"
#include "runtime/files.h"

namespace vantrel {

void PauseDownload(WorkerPool& pool, Controls& window) {
  pool.Pause();
  window.SetDisabled("按钮_暂停", true);
  window.SetDisabled("按钮_恢复", false);
}

void ResumeDownload(WorkerPool& pool, Controls& window) {
  pool.Resume();
  window.SetDisabled("按钮_暂停", false);
  window.SetDisabled("按钮_恢复", true);
}

void StopDownload(DownloadSession& session, WorkerPool& pool, Controls& window) {
  window.SetTimerPeriod("时钟1", 0);
  // Stop refuses a pool that is still starting (a download coming up on the parse thread) or
  // already stopping. The folder may only go once no worker can write into it any more.
  while (!pool.Stop(StopDiscard, 0, true)) {
    WaitPumping(window, 20, 0);
  }
  RemoveDirectoryTree(TaskFolder(session));
  SetIdleButtons(window);
}

void SetIdleButtons(Controls& window) {
  window.SetDisabled("按钮_解析", false);
  window.SetDisabled("按钮_下载", false);
  window.SetDisabled("按钮_暂停", true);
  window.SetDisabled("按钮_恢复", true);
  window.SetDisabled("按钮_停止", true);
}

}  // namespace vantrel
