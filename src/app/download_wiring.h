#pragma once

// Binds the download's commands to the window: "添加", "开始", "暂停", "恢复", "停止",
// "清除任务", "合并视频" and the timer "时钟1".

#include "playlist/commands.h"
#include "ui/event_table.h"

namespace vantrel {

void BindDownloadCommands(EventTable& events, DownloadRoad& road, ParseRunner& parses);

}  // namespace vantrel
