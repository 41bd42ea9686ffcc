#pragma once

// The controls of the main window: names, kinds, containers, captions or default contents,
// geometry relative to the container, fonts, list columns. The window builds its widgets
// from this table and the model its initial state, so the two cannot disagree. Texts here
// are UTF-8.

#include <span>
#include <string_view>

#include "gui/controls.h"

namespace vantrel {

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
  bool disabled = false;  // as the window template has it
  bool readOnly = false;
  bool integerInput = false;
  bool multiLine = false;
  std::span<const ListColumn> columns = {};
  std::span<const std::string_view> parts = {};  // tab pages or status-bar parts
};

inline constexpr std::string_view kWindowTitle = "Vantrel--HLS 视频下载，支持批量队列";
// The status bar's last part while no download runs; a download shows its figures there.
inline constexpr std::string_view kVersionText = "版本：1.1.0 批量任务[By:Orvane]";
inline constexpr int kClientWidth = 545;
inline constexpr int kClientHeight = 514;

inline constexpr ListColumn kQueueColumns[] = {
    {"序号", 40, ColumnAlignment::kLeft},
    {"链接", 170, ColumnAlignment::kLeft},
    {"任务状态", 80, ColumnAlignment::kCentre},
};
inline constexpr ListColumn kFailedColumns[] = {
    {"序号", 40, ColumnAlignment::kLeft},
    {"文件名称", 170, ColumnAlignment::kLeft},
    {"错误状态", 80, ColumnAlignment::kCentre},
};
// The attempts column is zero wide: it receives texts but shows nothing until widened.
inline constexpr ListColumn kDownloadColumns[] = {
    {"序号", 40, ColumnAlignment::kLeft},       {"文件名称", 72, ColumnAlignment::kLeft},
    {"任务状态", 56, ColumnAlignment::kCentre}, {"尝试次数", 0, ColumnAlignment::kRight},
    {"大小", 56, ColumnAlignment::kRight},
};
inline constexpr std::string_view kTabPages[] = {"队列任务", "失败任务"};
// Widths of the status bar's parts: 60, 300, the rest.
inline constexpr std::string_view kStatusParts[] = {"任务状态：", "", ""};
inline constexpr int kStatusPartWidths[] = {60, 300, -1};

// Tab pages are containers named after the tab control and the page: "高级选择夹2#0".
inline constexpr std::string_view kQueuePage = "高级选择夹2#0";
inline constexpr std::string_view kFailedPage = "高级选择夹2#1";

// In window order, the order ControlsOfKind follows.
inline constexpr ControlEntry kControlTable[] = {
    {"分组框1", ControlKind::kGroupBox, "", "任务状态", {308, 151, 236, 354}},
    {"高级选择夹2",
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
    {"按钮_全部开始",
     ControlKind::kButton,
     kQueuePage,
     "全部开始",
     {3, 318, 80, 25},
     ControlFont::kYaHei9},
    {"按钮_下载", ControlKind::kButton, kQueuePage, "开始", {93, 318, 48, 25}},
    {"按钮_暂停", ControlKind::kButton, kQueuePage, "暂停", {146, 318, 48, 25}},
    {"按钮_恢复", ControlKind::kButton, kQueuePage, "恢复", {199, 318, 48, 25}},
    {"按钮_停止", ControlKind::kButton, kQueuePage, "停止", {253, 318, 48, 25}},
    {"超级列表框_队列",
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
    {"超级列表框_失败",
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
    {"按钮_打开目录", ControlKind::kButton, "分组框3", "打开目录", {256, 48, 63, 24}},
    {"透明标签6", ControlKind::kLabel, "分组框2", "任务重试：", {8, 63, 56, 24}},
    {"透明标签5", ControlKind::kLabel, "分组框2", "下载重试：", {8, 39, 56, 24}},
    {"透明标签4", ControlKind::kLabel, "分组框2", "线程数量：", {8, 14, 56, 24}},
    {"透明标签3", ControlKind::kLabel, "", "文件名称：", {12, 82, 56, 24}},
    {"透明标签2", ControlKind::kLabel, "分组框3", "下载目录：", {9, 49, 56, 24}},
    {"透明标签1", ControlKind::kLabel, "分组框3", "下载地址：", {9, 18, 56, 24}},
    {"选择框_自动下载", ControlKind::kCheckBox, "分组框3", "自动下载", {8, 112, 72, 24}},
    {"编辑框_解析重试",
     ControlKind::kEditBox,
     "分组框2",
     "5",
     {72, 64, 38, 20},
     ControlFont::kDefault,
     false,
     false,
     true},
    {"编辑框_目录",
     ControlKind::kEditBox,
     "分组框3",
     "",
     {71, 48, 176, 24},
     ControlFont::kDefault,
     false,
     true},
    {"编辑框_命名",
     ControlKind::kEditBox,
     "分组框3",
     "",
     {71, 80, 176, 24},
     ControlFont::kDefault,
     true},
    {"选择框_合并视频", ControlKind::kCheckBox, "分组框3", "合并视频", {81, 112, 72, 24}},
    {"选择框_打开目录", ControlKind::kCheckBox, "分组框3", "打开目录", {154, 112, 72, 24}},
    {"选择框_删除切片", ControlKind::kCheckBox, "分组框3", "删除临时文件", {228, 112, 92, 24}},
    {"选择框_自动命名", ControlKind::kCheckBox, "分组框3", "自动命名", {252, 80, 69, 24}},
    {"按钮_合并", ControlKind::kButton, "分组框3", "合并视频", {456, 57, 80, 24}},
    {"分组框2", ControlKind::kGroupBox, "分组框3", "线程设置", {328, 46, 125, 90}},
    {"编辑框_尝试次数",
     ControlKind::kEditBox,
     "分组框2",
     "5",
     {72, 39, 38, 20},
     ControlFont::kDefault,
     false,
     false,
     true},
    {"编辑框_线程",
     ControlKind::kEditBox,
     "分组框2",
     "20",
     {72, 14, 40, 20},
     ControlFont::kDefault,
     false,
     false,
     true},
    {"编辑框_网址", ControlKind::kEditBox, "分组框3", "", {71, 16, 415, 24}},
    {"按钮_解析", ControlKind::kButton, "分组框3", "添加", {491, 16, 45, 24}},
    {"按钮_清除任务", ControlKind::kButton, "分组框3", "清除任务", {456, 105, 80, 24}},
    {"时钟1", ControlKind::kTimer, "", "", {}},
    {"通用对话框1", ControlKind::kCommonDialog, "", "", {}},
    {"分组框3", ControlKind::kGroupBox, "", "下载设置", {1, 2, 543, 143}},
    {"编辑框_日志",
     ControlKind::kEditBox,
     "分组框1",
     "",
     {3, 17, 230, 107},
     ControlFont::kYaHei9,
     false,
     false,
     false,
     true},
    {"超级列表框_下载",
     ControlKind::kListView,
     "分组框1",
     "",
     {3, 128, 230, 223},
     ControlFont::kYaHei9,
     false,
     false,
     false,
     false,
     kDownloadColumns},
    {"状态条",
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

// The table entry of a control, or nullptr.
const ControlEntry* FindControlEntry(std::string_view name);

}  // namespace vantrel
