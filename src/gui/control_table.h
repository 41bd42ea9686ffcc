#pragma once

// The controls of the main window, in one table: object names, kinds, containers, captions or
// default contents, geometry relative to the container, fonts, list columns. The window builds
// its widgets from this table and the model its initial state, so the two cannot disagree.
// Code and tests address a control by its name's constant here, never by the text; the boxes
// that hold a setting are named by its key in the settings file.

#include <span>
#include <string_view>

#include "base/text.h"
#include "base/version.h"
#include "gui/controls.h"
#include "settings/settings.h"

namespace vantrel {

// The object names.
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
inline constexpr std::string_view kBrowseButton = "按钮_浏览";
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

// The containers and the controls the logic never addresses, named for the table.
inline constexpr std::string_view kTaskGroup = "分组框1";
inline constexpr std::string_view kThreadGroup = "分组框2";
inline constexpr std::string_view kSettingsGroup = "分组框3";
inline constexpr std::string_view kAddressLabel = "透明标签1";
inline constexpr std::string_view kFolderLabel = "透明标签2";
inline constexpr std::string_view kNameLabel = "透明标签3";
inline constexpr std::string_view kThreadLabel = "透明标签4";
inline constexpr std::string_view kAttemptsLabel = "透明标签5";
inline constexpr std::string_view kParseRetriesLabel = "透明标签6";
inline constexpr std::string_view kCommonDialog = "通用对话框1";
// Tab pages are containers named after the tab control and the page.
inline constexpr std::string_view kQueuePage = "高级选择夹2#0";
inline constexpr std::string_view kFailedPage = "高级选择夹2#1";

struct Geometry {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
};

enum class ControlFont { kDefault, kSimSun9, kYaHei9 };
enum class ColumnAlignment { kLeft, kCentre, kRight };

struct ListColumn {
  std::string_view caption;
  int width;
  ColumnAlignment alignment;
};

struct ControlEntry {
  std::string_view name;
  ControlKind kind;
  std::string_view container;  // "" for the window itself
  std::string_view text;       // caption, or an edit box's default content
  Geometry geometry;
  ControlFont font = ControlFont::kDefault;
  bool disabled = false;  // at the first look
  bool readOnly = false;
  bool integerInput = false;
  bool multiLine = false;
  std::span<const ListColumn> columns = {};
  std::span<const std::string_view> parts = {};  // tab pages or status-bar parts
};

inline constexpr std::string_view kWindowTitle = "Vantrel--HLS 视频下载，支持批量队列";
// The status bar's last part while no download runs; a download shows its figures there.
inline std::string VersionText() {
  return ConcatText("版本：", kProgramVersion, " 批量任务[By:Orvane]");
}
inline constexpr int kClientWidth = 545;
inline constexpr int kClientHeight = 514;

// "结果" is the video's path once done, the reason once failed; it takes the room the list
// gains when the window grows.
inline constexpr ListColumn kQueueColumns[] = {
    {"序号", 30, ColumnAlignment::kLeft}, {"名称", 64, ColumnAlignment::kLeft},
    {"链接", 80, ColumnAlignment::kLeft}, {"任务状态", 72, ColumnAlignment::kCentre},
    {"结果", 40, ColumnAlignment::kLeft},
};
inline constexpr ListColumn kFailedColumns[] = {
    {"序号", 40, ColumnAlignment::kLeft},
    {"文件名称", 170, ColumnAlignment::kLeft},
    {"错误状态", 80, ColumnAlignment::kCentre},
};
// The attempts column is zero wide: it receives texts but shows nothing until widened. The
// widths leave room for the scroll bar, so "大小" is not cut off.
inline constexpr ListColumn kDownloadColumns[] = {
    {"序号", 34, ColumnAlignment::kLeft},       {"文件名称", 68, ColumnAlignment::kLeft},
    {"任务状态", 52, ColumnAlignment::kCentre}, {"尝试次数", 0, ColumnAlignment::kRight},
    {"大小", 56, ColumnAlignment::kRight},
};
inline constexpr std::string_view kTabPages[] = {"队列任务", "失败任务"};
// Widths of the status bar's parts: 60, 300, the rest.
inline constexpr std::string_view kStatusParts[] = {"任务状态：", "", ""};
inline constexpr int kStatusPartWidths[] = {60, 300, -1};
// The status bar's middle part while no download runs.
inline constexpr std::string_view kFirstStatusText = "总任务:0，正下载:0，剩余:0";

// In window order, the order ControlsOfKind follows.
inline constexpr ControlEntry kControlTable[] = {
    {kTaskGroup, ControlKind::kGroupBox, "", "任务状态", {308, 151, 236, 354}},
    {kListTabs,
     ControlKind::kTabControl,
     "",
     "",
     {1, 153, 305, 352},
     ControlFont::kSimSun9,
     false,
     false,
     false,
     false,
     {},
     kTabPages},
    {kStartAllButton,
     ControlKind::kButton,
     kQueuePage,
     "全部开始",
     {3, 318, 80, 25},
     ControlFont::kYaHei9},
    {kStartButton, ControlKind::kButton, kQueuePage, "开始", {93, 318, 48, 25}},
    {kPauseButton, ControlKind::kButton, kQueuePage, "暂停", {146, 318, 48, 25}},
    {kResumeButton, ControlKind::kButton, kQueuePage, "恢复", {199, 318, 48, 25}},
    {kStopButton, ControlKind::kButton, kQueuePage, "停止", {253, 318, 48, 25}},
    {kQueueList,
     ControlKind::kListView,
     kQueuePage,
     "",
     {2, 24, 301, 286},
     ControlFont::kYaHei9,
     false,
     false,
     false,
     false,
     kQueueColumns},
    {kFailedList,
     ControlKind::kListView,
     kFailedPage,
     "",
     {2, 24, 301, 326},
     ControlFont::kYaHei9,
     false,
     false,
     false,
     false,
     kFailedColumns},
    {kOpenFolderButton, ControlKind::kButton, kSettingsGroup, "打开目录", {256, 48, 63, 24}},
    {kBrowseButton, ControlKind::kButton, kSettingsGroup, "浏览…", {219, 48, 34, 24}},
    {kParseRetriesLabel, ControlKind::kLabel, kThreadGroup, "任务重试：", {8, 63, 56, 24}},
    {kAttemptsLabel, ControlKind::kLabel, kThreadGroup, "下载重试：", {8, 39, 56, 24}},
    {kThreadLabel, ControlKind::kLabel, kThreadGroup, "线程数量：", {8, 14, 56, 24}},
    {kNameLabel, ControlKind::kLabel, "", "文件名称：", {12, 82, 56, 24}},
    {kFolderLabel, ControlKind::kLabel, kSettingsGroup, "下载目录：", {9, 49, 56, 24}},
    {kAddressLabel, ControlKind::kLabel, kSettingsGroup, "下载地址：", {9, 18, 56, 24}},
    {kAutoDownloadCheck, ControlKind::kCheckBox, kSettingsGroup, "自动下载", {8, 112, 72, 24}},
    {kParseRetriesBox,
     ControlKind::kEditBox,
     kThreadGroup,
     "5",
     {72, 64, 38, 20},
     ControlFont::kDefault,
     false,
     false,
     true},
    {kFolderBox,
     ControlKind::kEditBox,
     kSettingsGroup,
     "",
     {71, 48, 146, 24},
     ControlFont::kDefault,
     false,
     true},
    {kNameBox,
     ControlKind::kEditBox,
     kSettingsGroup,
     "",
     {71, 80, 176, 24},
     ControlFont::kDefault,
     true},
    {kMergeCheck, ControlKind::kCheckBox, kSettingsGroup, "合并视频", {81, 112, 72, 24}},
    {kOpenFolderCheck, ControlKind::kCheckBox, kSettingsGroup, "打开目录", {154, 112, 72, 24}},
    {kDeletePiecesCheck,
     ControlKind::kCheckBox,
     kSettingsGroup,
     "删除临时文件",
     {228, 112, 92, 24}},
    {kAutoNamingCheck, ControlKind::kCheckBox, kSettingsGroup, "自动命名", {252, 80, 69, 24}},
    {kMergeButton, ControlKind::kButton, kSettingsGroup, "合并视频", {456, 57, 80, 24}},
    {kThreadGroup, ControlKind::kGroupBox, kSettingsGroup, "线程设置", {328, 46, 125, 90}},
    {kAttemptsBox,
     ControlKind::kEditBox,
     kThreadGroup,
     "5",
     {72, 39, 38, 20},
     ControlFont::kDefault,
     false,
     false,
     true},
    {kThreadBox,
     ControlKind::kEditBox,
     kThreadGroup,
     "20",
     {72, 14, 40, 20},
     ControlFont::kDefault,
     false,
     false,
     true},
    {kAddressBox, ControlKind::kEditBox, kSettingsGroup, "", {71, 16, 415, 24}},
    {kParseButton, ControlKind::kButton, kSettingsGroup, "添加", {491, 16, 45, 24}},
    {kClearButton, ControlKind::kButton, kSettingsGroup, "清除任务", {456, 105, 80, 24}},
    {kDownloadTimer, ControlKind::kTimer, "", "", {}},
    {kCommonDialog, ControlKind::kCommonDialog, "", "", {}},
    {kSettingsGroup, ControlKind::kGroupBox, "", "下载设置", {1, 2, 543, 143}},
    {kLogBox,
     ControlKind::kEditBox,
     kTaskGroup,
     "",
     {3, 17, 230, 107},
     ControlFont::kYaHei9,
     false,
     false,
     false,
     true},
    {kDownloadList,
     ControlKind::kListView,
     kTaskGroup,
     "",
     {3, 128, 230, 223},
     ControlFont::kYaHei9,
     false,
     false,
     false,
     false,
     kDownloadColumns},
    {kMainStatusBar,
     ControlKind::kStatusBar,
     "",
     "",
     {0, 494, 545, 20},
     ControlFont::kDefault,
     false,
     false,
     false,
     false,
     {},
     kStatusParts},
};

// How a control follows the window when it grows past its first size: fractions of the extra
// width and height by which it moves (left, top) and grows (width, height). The settings and
// the buttons keep their size; the lists and the log take the room.
struct Stretch {
  double left = 0;
  double top = 0;
  double width = 0;
  double height = 0;
};

struct ControlStretch {
  std::string_view name;
  Stretch stretch;
};

// The lists take the left half of the new width, the task's log and list the right half; the
// log takes a third of the new height. Controls not named here stay where they are.
inline constexpr ControlStretch kStretchTable[] = {
    {kSettingsGroup, {0, 0, 1, 0}},
    {kAddressBox, {0, 0, 1, 0}},
    {kParseButton, {1, 0, 0, 0}},
    {kMergeButton, {1, 0, 0, 0}},
    {kClearButton, {1, 0, 0, 0}},
    {kThreadGroup, {1, 0, 0, 0}},
    {kListTabs, {0, 0, 0.5, 1}},
    {kQueueList, {0, 0, 0.5, 1}},
    {kFailedList, {0, 0, 0.5, 1}},
    {kStartAllButton, {0, 1, 0, 0}},
    {kStartButton, {0, 1, 0, 0}},
    {kPauseButton, {0, 1, 0, 0}},
    {kResumeButton, {0, 1, 0, 0}},
    {kStopButton, {0, 1, 0, 0}},
    {kTaskGroup, {0.5, 0, 0.5, 1}},
    {kLogBox, {0, 0, 0.5, 1.0 / 3}},
    {kDownloadList, {0, 1.0 / 3, 0.5, 2.0 / 3}},
    {kMainStatusBar, {0, 1, 1, 0}},
};

// The table entry of a control, or nullptr.
const ControlEntry* FindControlEntry(std::string_view name);

}  // namespace vantrel
