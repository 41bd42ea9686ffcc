#pragma once

// Binds the window's events to their handlers. The shell's own handlers are bound here; the
// commands of the download (添加, 开始, 暂停, 恢复, 停止, 清除任务, 合并视频) and the timer's tick
// are bound here as they arrive, with EventTable::Bind(control, ControlEvent::kClicked, ...).

#include "ui/event_table.h"
#include "ui/main_window.h"
#include "ui/qt_controls.h"

namespace vantrel {

void BindEvents(EventTable& events, QtControls& controls, MainWindow& window);

}  // namespace vantrel
