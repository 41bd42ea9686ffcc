#pragma once

// The names of the controls the logic addresses, in one place: a mistyped name would make an
// operation silently do nothing, so a test checks every name here against the control table.
// The boxes that hold a setting are named by its key in the settings file.

#include <string_view>

#include "settings/settings.h"

namespace vantrel {

inline constexpr std::string_view kAddressBox = kAddressKey;
inline constexpr std::string_view kFolderBox = kFolderKey;
inline constexpr std::string_view kNameBox = kNameKey;
inline constexpr std::string_view kThreadBox = kThreadsKey;
inline constexpr std::string_view kAttemptsBox = kAttemptsKey;
inline constexpr std::string_view kParseRetriesBox = kParseRetriesKey;
inline constexpr std::string_view kLogBox = "编辑框_日志";

inline constexpr std::string_view kAutoDownloadCheck = kAutoDownloadKey;
inline constexpr std::string_view kAutoNamingCheck = kAutomaticNameKey;
inline constexpr std::string_view kMergeCheck = kMergeKey;
inline constexpr std::string_view kDeletePiecesCheck = kDeletePiecesKey;
inline constexpr std::string_view kOpenFolderCheck = kOpenFolderKey;

inline constexpr std::string_view kParseButton = "按钮_解析";
inline constexpr std::string_view kStartButton = "按钮_下载";
inline constexpr std::string_view kPauseButton = "按钮_暂停";
inline constexpr std::string_view kResumeButton = "按钮_恢复";
inline constexpr std::string_view kStopButton = "按钮_停止";
inline constexpr std::string_view kClearButton = "按钮_清除任务";
inline constexpr std::string_view kMergeButton = "按钮_合并";
inline constexpr std::string_view kOpenFolderButton = "按钮_打开目录";
inline constexpr std::string_view kStartAllButton = "按钮_全部开始";

inline constexpr std::string_view kMainStatusBar = "状态条";
inline constexpr std::string_view kDownloadTimer = "时钟1";

// One row per entry of the current task, in the order of its urlList.
inline constexpr std::string_view kDownloadList = "超级列表框_下载";
// One row per queued download, in queue order.
inline constexpr std::string_view kQueueList = "超级列表框_队列";
// One row per failed download.
inline constexpr std::string_view kFailedList = "超级列表框_失败";
inline constexpr std::string_view kListTabs = "高级选择夹2";

// Every name above, for the test against the control table.
inline constexpr std::string_view kLogicControlNames[] = {
    kAddressBox,        kFolderBox,       kNameBox,           kThreadBox,       kAttemptsBox,
    kParseRetriesBox,   kLogBox,          kAutoDownloadCheck, kAutoNamingCheck, kMergeCheck,
    kDeletePiecesCheck, kOpenFolderCheck, kParseButton,       kStartButton,     kPauseButton,
    kResumeButton,      kStopButton,      kClearButton,       kMergeButton,     kOpenFolderButton,
    kStartAllButton,    kMainStatusBar,   kDownloadTimer,     kDownloadList,    kQueueList,
    kFailedList,        kListTabs,
};

}  // namespace vantrel
