#pragma once

// The handler of the timer "时钟1", once a second while a download runs, on the UI thread:
// the counters into the status bar; once no work is left, the pool stopped; then the download
// either recorded as failed (a row in the failed list, its task folder removed) or completed
// (the local playlist prepared, "文件全部下载完成" logged, the merge run when "合并视频" is
// checked). The timer is stopped before the merge, so a merge that keeps the window's events
// running cannot meet a second tick.

#include <functional>

#include "engine/critical_section_lock.h"
#include "engine/download_session.h"
#include "engine/worker_pool.h"
#include "ui/controls.h"

namespace vantrel {

void SchedulerTick(DownloadSession& session, WorkerPool& pool, Controls& window,
                   CriticalSectionLock& logLock, const std::function<void()>& merge);

}  // namespace vantrel
