#pragma once

// The list views a download shows itself in, their columns and the words a task's row shows.
// Captions and widths are the window's (ui/control_table.h); the logic addresses columns by
// these indexes. Words are GBK.

#include <string_view>

namespace vantrel {

// One row per entry of the download, in the order of urlList.
inline constexpr std::string_view kDownloadList = "超级列表框_下载";
// Stays empty.
inline constexpr std::string_view kQueueList = "超级列表框_队列";
// One row per failed download.
inline constexpr std::string_view kFailedList = "超级列表框_失败";
inline constexpr std::string_view kListTabs = "高级选择夹2";
inline constexpr int kFailedTab = 1;

// Columns of the download list: "序号", "文件名称", "任务状态", "尝试次数".
inline constexpr int kIndexColumn = 0;
inline constexpr int kFileNameColumn = 1;
inline constexpr int kStateColumn = 2;
inline constexpr int kAttemptsColumn = 3;

// Columns of the failed list: "序号", "文件名称" (the task name), "错误状态" (never filled).
inline constexpr int kFailedIndexColumn = 0;
inline constexpr int kFailedNameColumn = 1;
inline constexpr int kFailedStateColumn = 2;

// The state column: empty before the first attempt, then one of these.
inline constexpr std::string_view kStateDownloading = "\xCF\xC2\xD4\xD8\xD6\xD0";  // 下载中
inline constexpr std::string_view kStateDone = "\xD2\xD1\xCD\xEA\xB3\xC9";         // 已完成
inline constexpr std::string_view kStateError = "\xB4\xED\xCE\xF3";                // 错误

}  // namespace vantrel
