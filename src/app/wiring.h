#pragma once

// Binds the window's events to their handlers: the shell's own (auto-naming, the thread
// clamp, pasting, the folder box, "打开目录"), the download's commands ("添加", "开始", "暂停",
// "恢复", "停止", "清除任务", "合并视频"), the queue ("全部开始" and the queue list's menu) and
// the timer "时钟1".

#include "commands/command_context.h"
#include "commands/parse_command.h"
#include "commands/queue_runner.h"
#include "ui/main_window.h"
#include "ui/qt_controls.h"
#include "window/event_table.h"

namespace vantrel {

void BindEvents(EventTable& events, QtControls& controls, MainWindow& window);
void BindDownloadCommands(EventTable& events, CommandContext& context, ParseRunner& parses,
                          QueueRunner& queue);
void BindQueueList(MainWindow& window, Controls& controls, QueueRunner& queue);

}  // namespace vantrel
