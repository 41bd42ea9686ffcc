/*
 * Checks that the task list logic and the window's control table agree. The logic writes list
 * cells by column index, while the table holds the column captions. The test confirms each index
 * names the expected caption, that the three lists are list views and the tab holder is a tab
 * control, and that the state words match the window's text.
 */
#include "gui/task_lists.h"

#include <gtest/gtest.h>

#include "gui/control_table.h"

namespace vantrel {
namespace {

// The logic writes cells by index; the window draws the captions from its control table.
// The two must name the same columns.
TEST(TaskLists, ColumnIndexesMatchTheWindowsColumns) {
  ASSERT_EQ(std::size(kDownloadColumns), 5u);
  EXPECT_EQ(kDownloadColumns[kIndexColumn].caption, "序号");
  EXPECT_EQ(kDownloadColumns[kFileNameColumn].caption, "文件名称");
  EXPECT_EQ(kDownloadColumns[kStateColumn].caption, "任务状态");
  EXPECT_EQ(kDownloadColumns[kAttemptsColumn].caption, "尝试次数");
  ASSERT_EQ(std::size(kFailedColumns), 3u);
  EXPECT_EQ(kFailedColumns[kFailedIndexColumn].caption, "序号");
  EXPECT_EQ(kFailedColumns[kFailedNameColumn].caption, "文件名称");
  EXPECT_EQ(kFailedColumns[kFailedStateColumn].caption, "错误状态");
  EXPECT_EQ(kTabPages[kFailedTab], "失败任务");

  // Counts the list views found by name, so a missing or renamed list makes the total differ from
  // three.
  int lists = 0;
  for (const ControlEntry& control : kControlTable) {
    if (control.name == kDownloadList || control.name == kQueueList ||
        control.name == kFailedList) {
      EXPECT_EQ(control.kind, ControlKind::kListView) << control.name;
      ++lists;
    }
    if (control.name == kListTabs) {
      EXPECT_EQ(control.kind, ControlKind::kTabControl);
    }
  }
  EXPECT_EQ(lists, 3);
}

TEST(TaskLists, StateWordsAreGbk) {
  EXPECT_EQ(kStateDownloading, "下载中");
  EXPECT_EQ(kStateDone, "已完成");
  EXPECT_EQ(kStateError, "错误");
}

}  // namespace
}  // namespace vantrel
