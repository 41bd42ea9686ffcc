#pragma once

// The list views a download shows itself in, their columns and the words a task's row shows.
// Captions and widths are the window's (window/control_table.h); the logic addresses columns by
// these indexes.

#include <string_view>

#include "gui/control_table.h"

namespace vantrel {

inline constexpr int kFailedTab = 1;

// Columns of the download list: "序号", "文件名称", "任务状态", "尝试次数", "大小".
inline constexpr int kIndexColumn = 0;
inline constexpr int kFileNameColumn = 1;
inline constexpr int kStateColumn = 2;
inline constexpr int kAttemptsColumn = 3;
inline constexpr int kSizeColumn = 4;  // "大小", once stored

// Columns of the queue list: "序号", "名称", "链接", "任务状态" ("下载中 37%" draws a bar),
// "结果" (the video's path, or why it failed).
inline constexpr int kQueueIndexColumn = 0;
inline constexpr int kQueueNameColumn = 1;
inline constexpr int kQueueAddressColumn = 2;
inline constexpr int kQueueStateColumn = 3;
inline constexpr int kQueueResultColumn = 4;

// Columns of the failed list: "序号", "文件名称" (the task name), "错误状态" (why it failed).
inline constexpr int kFailedIndexColumn = 0;
inline constexpr int kFailedNameColumn = 1;
inline constexpr int kFailedStateColumn = 2;

// The state column: empty before the first attempt, then one of these.
inline constexpr std::string_view kStateDownloading = "下载中";
inline constexpr std::string_view kStateDone = "已完成";
inline constexpr std::string_view kStateError = "错误";
inline constexpr std::string_view kStateStopped = "已停止";

}  // namespace vantrel
