#pragma once

// The queue list's context menu ("从剪贴板添加", "导入", "删除", "上移", "下移", "打开视频",
// "打开目录", "重试"), its keys and clicks (Delete removes the selected rows, a double-click
// opens a row's video) and what a drop onto it brings: text, or text files. The list itself
// knows nothing of the queue; these callbacks do. UI thread.

#include <functional>

#include "base/text.h"

class QTableView;

namespace vantrel {

struct QueueListActions {
  std::function<void()> addFromClipboard;
  std::function<void(const std::string& path)> importFile;
  std::function<void(const std::string& text)> addText;
  // On the row the menu was opened on.
  std::function<void(int row)> remove;
  std::function<void(int row)> moveUp;
  std::function<void(int row)> moveDown;
  std::function<void(int row)> openVideo;
  std::function<void(int row)> openFolder;
  std::function<void(int row)> retry;
};

// The menu's captions, in menu order (UTF-8).
inline constexpr const char* kQueueMenuCaptions[] = {
    "从剪贴板添加", "导入", "删除", "上移", "下移", "打开视频", "打开目录", "重试"};

void AttachQueueListActions(QTableView* list, QueueListActions actions);

}  // namespace vantrel
