/*
 * Each tick runs on the window's thread. It first shows the counts in the status bar and stops the
 * pool once nothing is left to do. Only a tick that finds the pool stopped goes further: it halts
 * the timer, resets the buttons, and then either records the download in the failed list or
 * completes it.
 */
#include "engine/scheduler_tick.h"

#include "engine/download_buttons.h"
#include "engine/local_playlist.h"
#include "engine/log_pane.h"
#include "engine/task_lists.h"
#include "runtime/convert.h"
#include "runtime/encoding.h"
#include "runtime/files.h"
#include "ui/folders.h"

namespace vantrel {

void SchedulerTick(DownloadSession& session, WorkerPool& pool, Controls& window,
                   CriticalSectionLock& logLock, const std::function<void()>& merge) {
  const int total = static_cast<int>(session.urlList.size());
  window.SetPartText("状态条", 1,
                     FormatText(FromUtf8("总任务:%d，正下载:%d，剩余:%d"), total, pool.BusyCount(),
                                pool.QueuedCount()));
  // A timeout of 0 makes Stop wait with no time limit for the workers to end, and it pumps no
  // events meanwhile.
  if (pool.IsIdle()) {
    window.SetDisabled("按钮_下载", false);
    pool.Stop(StopDiscard, 0, false);
  }
  // Also returns while the pool is still stopping, so a later tick finishes the job.
  if (pool.State() != PoolStopped) {
    return;
  }
  window.SetTimerPeriod("时钟1", 0);
  SetIdleButtons(window);

  // A failed download ends here, before the folder check below, because its task folder is removed
  // rather than kept.
  if (session.failureFlag == 1) {
    const int row = window.InsertRow(kFailedList);
    window.SetTabCaption(kListTabs, kFailedTab,
                         ConcatText(window.GetTabCaption(kListTabs, kFailedTab), "(",
                                    ToText(window.RowCount(kFailedList)), ")"));
    // The row index counts from 0, so the first failed row shows 1.
    window.SetCellText(kFailedList, row, kFailedIndexColumn, ToText(row + 1));
    window.SetCellText(kFailedList, row, kFailedNameColumn, session.taskName);
    RemoveDirectoryTree(TaskFolder(session));
    return;
  }
  // A stop that met the download as it started leaves a stopped pool and no task folder:
  // nothing was completed.
  if (!IsDirectory(TaskFolder(session))) {
    return;
  }
  PrepareLocalPlaylist(session);
  AppendLog(window, logLock, FromUtf8("文件全部下载完成"));
  session.completionFlag = 1;
  // An empty merge function is skipped, even when the box is checked.
  if (window.IsChecked("选择框_合并视频") && merge) {
    merge();
    window.ProcessEvents();
  }
}

}  // namespace vantrel
