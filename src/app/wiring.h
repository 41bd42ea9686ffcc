#pragma once

// Sets the window's handlers: the shell's own (auto-naming, the thread clamp, pasting, the
// folder box, "打开目录"), the download's buttons ("添加", "开始", "暂停", "恢复", "停止",
// "清除任务", "合并视频"), the queue ("全部开始" and the queue list's menu) and the timer.

#include "gui/main_window.h"
#include "gui/qt_controls.h"
#include "gui/window_events.h"
#include "gui/window_session.h"

namespace vantrel {

void BindEvents(WindowEvents& events, QtControls& controls, MainWindow& window);
void BindDownloadCommands(WindowEvents& events, WindowSession& session);
void BindQueueList(MainWindow& window, WindowSession& session);

}  // namespace vantrel
