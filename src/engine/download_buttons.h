#pragma once

// The buttons that steer a running download: pause, resume and stop. UI thread.

#include "engine/download_session.h"
#include "engine/worker_pool.h"
#include "ui/controls.h"

namespace vantrel {

// "暂停": workers hold their items; "恢复" becomes the button to press.
void PauseDownload(WorkerPool& pool, Controls& window);
// "恢复": the held items go on; "暂停" becomes the button to press.
void ResumeDownload(WorkerPool& pool, Controls& window);

// "停止": ends the download. Queued entries are dropped, running ones end (the window's events
// are served meanwhile), the task folder is removed with what it holds, the timer stops so no
// completion or merge follows, and the buttons return to their idle state.
void StopDownload(DownloadSession& session, WorkerPool& pool, Controls& window);

// The idle button states: "添加" and "开始" enabled, "暂停", "恢复" and "停止" disabled.
void SetIdleButtons(Controls& window);

}  // namespace vantrel
