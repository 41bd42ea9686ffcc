/*
 * Tests `RecordingWindow`, an in-memory window built from the control table. Text, checks, list
 * rows and cells, edit selections, timers and messages are all held under one lock. A listener
 * hears each change after that lock is released. A per-list rows epoch records when row indexes
 * may have moved. The tests check the initial template contents, row and cell rules, the epoch,
 * the edit selection, the listener, concurrent inserts and the message record.
 */
#include "gui/window_model.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "gui/control_table.h"
#include "support/recording_window.h"

namespace vantrel {
namespace {

// A new window already holds the template's values, with no setup call.
TEST(WindowModel, StartsWithTheTemplateContents) {
  RecordingWindow window;
  EXPECT_EQ(window.GetText(kThreadBox), "20");
  EXPECT_EQ(window.GetText(kAttemptsBox), "5");
  EXPECT_EQ(window.GetText(kParseButton), "添加");
  EXPECT_TRUE(window.IsDisabled(kNameBox));
  EXPECT_FALSE(window.IsChecked(kAutoDownloadCheck));
  EXPECT_EQ(window.PartText(kMainStatusBar, 0), "任务状态：");
  EXPECT_EQ(window.GetTabCaption(kListTabs, 1), "失败任务");
  EXPECT_EQ(window.TimerPeriod(kDownloadTimer), 0);
  EXPECT_EQ(window.ControlsOfKind(ControlKind::kListView),
            (std::vector<std::string_view>{kQueueList, kFailedList, kDownloadList}));
}

// Trace of the inserts: appending gives indexes 0 and 1. Inserting "0" at index 0 shifts the
// others down, giving rows "0", "1", "2", so "1" ends up at row 1. A write to row 9 adds no rows,
// and reading past the last row gives empty text.
TEST(WindowModel, RowsAndCells) {
  RecordingWindow window;
  const std::string_view list = kDownloadList;
  EXPECT_EQ(window.InsertRow(list, {}, "1"), 0);
  EXPECT_EQ(window.InsertRow(list, {}, "2"), 1);
  EXPECT_EQ(window.InsertRow(list, 0, "0"), 0);
  window.SetCellText(list, 2, 3, "4");
  window.SetCellText(list, 9, 0, "ignored");
  window.SetCellText(list, 0, 4, "ignored");
  EXPECT_EQ(window.RowCount(list), 3);
  EXPECT_EQ(window.CellText(list, 1, 0), "1");
  EXPECT_EQ(window.CellText(list, 2, 3), "4");
  EXPECT_EQ(window.CellText(list, 5, 0), "");
  window.DeleteAllRows(list);
  EXPECT_EQ(window.RowCount(list), 0);
  // Row calls on a control that is not a list return -1, and an unknown name counts zero rows.
  EXPECT_EQ(window.InsertRow(kAddressBox), -1);  // not a list
  EXPECT_EQ(window.RowCount("no such control"), 0);
}

// The epoch counts only changes that can move existing row indexes. Appending, including an insert
// past the end, and editing cells leave it unchanged. Inserting at the front adds one, and
// deleting all rows adds another.
TEST(WindowModel, RowsEpochMovesOnlyWhenRowsShiftOrGo) {
  RecordingWindow window;
  const std::string_view list = kFailedList;
  const unsigned start = window.RowsEpoch(list);
  window.InsertRow(list);
  window.InsertRow(list, 5);  // past the end: appended
  window.SetCellText(list, 0, 1, "x");
  EXPECT_EQ(window.RowsEpoch(list), start);
  window.InsertRow(list, 0);
  EXPECT_EQ(window.RowsEpoch(list), start + 1);
  window.DeleteAllRows(list);
  EXPECT_EQ(window.RowsEpoch(list), start + 2);
}

TEST(WindowModel, SelectionReplaceAndAppend) {
  RecordingWindow window;
  const std::string_view log = kLogBox;
  window.AppendToEdit(log, {"one\r\n", "two\r\n"});
  EXPECT_EQ(window.GetText(log), "one\r\ntwo\r\n");
  // Selecting 0 to 5 covers "one\r\n", exactly five characters, so replacing it with nothing
  // deletes that line.
  window.SetSelection(log, 0, 5);
  window.ReplaceSelection(log, "");
  EXPECT_EQ(window.GetText(log), "two\r\n");
  // A start of -1 moves the caret to the end. The text "two\r\n" has five characters, so the start
  // becomes 5 and the replacement appends.
  window.SetSelection(log, -1, 0);
  EXPECT_EQ(window.SelectionStart(log), 5);
  window.ReplaceSelection(log, "three");
  EXPECT_EQ(window.GetText(log), "two\r\nthree");
}

// The listener reads the window from inside the callback, which only works if it runs outside the
// lock. Setting the same text twice reports once.
TEST(WindowModel, ListenerHearsChangesOutsideTheLock) {
  RecordingWindow window;
  std::vector<std::pair<std::string, ChangeKind>> heard;
  window.SetListener([&](std::string_view control, ChangeKind kind) {
    heard.emplace_back(control, kind);
    window.GetText(control);  // would deadlock if called under the lock
  });
  window.SetText(kAddressBox, "http://x/a.m3u8");
  window.SetText(kAddressBox, "http://x/a.m3u8");  // unchanged: nothing to tell
  window.InsertRow(kDownloadList);
  ASSERT_EQ(heard.size(), 2u);
  EXPECT_EQ(heard[0].first, kAddressBox);
  EXPECT_EQ(heard[1].second, ChangeKind::kRows);
}

// Eight threads each append 500 rows, for 4000 in all. Every thread writes the returned index into
// its own row. If every row then holds its own number, no two inserts got the same index.
TEST(WindowModel, ManyThreadsInsertRowsAndEachGetsItsOwnIndex) {
  RecordingWindow window;
  const std::string_view list = kDownloadList;
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 500; ++i) {
        const int row = window.InsertRow(list);
        window.SetCellText(list, row, 1, std::to_string(row));
      }
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  ASSERT_EQ(window.RowCount(list), 4000);
  for (int row = 0; row < 4000; ++row) {
    ASSERT_EQ(window.CellText(list, row, 1), std::to_string(row));
  }
}

// Immediate and later messages are both recorded in order, and a message with no title gets the
// default title.
TEST(RecordingWindow, RecordsMessages) {
  RecordingWindow window;
  window.ShowMessage({.text = "a", .title = "t", .owner = MessageOwner::kNone});
  window.ShowMessageLater({.text = "b"});
  const auto messages = window.Messages();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0].title, "t");
  EXPECT_EQ(messages[0].owner, MessageOwner::kNone);
  EXPECT_EQ(messages[1].title, kDefaultMessageTitle);
}

}  // namespace
}  // namespace vantrel
