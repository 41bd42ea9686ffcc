/*
 * Drives the row-choice dialog through QtControls::ChooseRow with a real MainWindow as owner,
 * answering each modal dialog from a test::WhenModalShows callback. The first test checks what the
 * dialog shows (title, headings, cells, single whole-row selection, the preselected row scrolled
 * into view) and which row each user action answers: the picked row, or the preselected one on
 * Cancel or Escape. The second calls ChooseRow from worker threads while this thread pumps events,
 * and checks that Shutdown makes a waiting call return its preselected row with no dialog left
 * open.
 */
#include "gui/choice_dialog.h"

#include <gtest/gtest.h>

#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <functional>
#include <future>

#include "gui/main_window.h"
#include "gui/qt_controls.h"
#include "gui/window_events.h"
#include "qt_test_support.h"

namespace vantrel {
namespace {

// Thirty variants, more than the dialog shows at once, so the preselected one must be
// scrolled to.
ChoiceList Variants(int preselected) {
  // The title, the two column headings, rows filled in below, then the preselected row index; row
  // N reads "Np" and "码率 N", so row 7 is "7p".
  ChoiceList list{"选择清晰度", {"分辨率", "码率"}, {}, preselected};
  for (int row = 0; row < 30; ++row) {
    list.rows.push_back({std::to_string(row) + "p", std::string("码率 " + std::to_string(row))});
  }
  return list;
}

// The centre of a row's first cell in viewport coordinates, where QTest mouse events on the
// viewport land; a row scrolled out of view gives a point outside the viewport rectangle.
QPoint RowCentre(QTableWidget* table, int row) {
  return table->visualRect(table->model()->index(row, 0)).center();
}

class ChoiceDialogTest : public ::testing::Test {
 protected:
  // The window member is built after controls and events, which it takes, so the declaration order
  // matters; as owner it is the parent each dialog is expected to have.
  ChoiceDialogTest() { controls.SetOwnerWindow(&window); }

  QtControls controls;
  WindowEvents events;
  MainWindow window{controls, events};
};

TEST_F(ChoiceDialogTest, ShowsTheListWithThePreselectedRowAndAnswersTheUsersPick) {
  struct Case {
    const char* name;
    std::function<void(ChoiceDialog*)> act;
    int expected;
  };
  const Case cases[] = {
      {"click another row, then OK",
       [](ChoiceDialog* dialog) {
         QTest::mouseClick(dialog->Table()->viewport(), Qt::LeftButton, {},
                           RowCentre(dialog->Table(), 23));
         dialog->OkButton()->click();
       },
       23},
      {"double-click a row",
       [](ChoiceDialog* dialog) {
         // A double click is a click followed by the double-click event.
         const QPoint row = RowCentre(dialog->Table(), 27);
         QTest::mouseClick(dialog->Table()->viewport(), Qt::LeftButton, {}, row);
         QTest::mouseDClick(dialog->Table()->viewport(), Qt::LeftButton, {}, row);
       },
       27},
      {"OK without a change", [](ChoiceDialog* dialog) { dialog->OkButton()->click(); }, 25},
      {"another row, then Cancel",
       [](ChoiceDialog* dialog) {
         dialog->Table()->selectRow(23);
         dialog->CancelButton()->click();
       },
       25},
      {"Escape", [](ChoiceDialog* dialog) { QTest::keyClick(dialog, Qt::Key_Escape); }, 25},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bool shown = false;
    test::WhenModalShows<ChoiceDialog>([&](ChoiceDialog* dialog) {
      shown = true;
      QTableWidget* table = dialog->Table();
      EXPECT_EQ(dialog->windowTitle(), QString::fromUtf8("选择清晰度"));
      EXPECT_EQ(dialog->parentWidget(), &window);
      EXPECT_EQ(table->columnCount(), 2);
      EXPECT_EQ(table->horizontalHeaderItem(0)->text(), QString::fromUtf8("分辨率"));
      EXPECT_EQ(table->horizontalHeaderItem(1)->text(), QString::fromUtf8("码率"));
      EXPECT_EQ(table->rowCount(), 30);
      EXPECT_EQ(table->item(7, 0)->text(), "7p");
      EXPECT_EQ(table->item(7, 1)->text(), QString::fromUtf8("码率 7"));
      EXPECT_EQ(table->selectionBehavior(), QAbstractItemView::SelectRows);
      EXPECT_EQ(table->selectionMode(), QAbstractItemView::SingleSelection);
      EXPECT_EQ(dialog->OkButton()->text(), QString::fromUtf8("确定"));
      EXPECT_EQ(dialog->CancelButton()->text(), QString::fromUtf8("取消"));
      // The preselected row is the selected one, whole, and in view; the first is not.
      const QModelIndexList selected = table->selectionModel()->selectedIndexes();
      // Two indexes, because a whole row of two columns is selected.
      ASSERT_EQ(selected.size(), 2);
      EXPECT_EQ(selected[0].row(), 25);
      EXPECT_EQ(selected[1].row(), 25);
      EXPECT_TRUE(table->viewport()->rect().contains(RowCentre(table, 25)));
      EXPECT_FALSE(table->viewport()->rect().contains(RowCentre(table, 0)));
      c.act(dialog);
      // Closing a dialog left open keeps ChooseRow from blocking, so the next case can run.
      if (dialog->isVisible()) {
        ADD_FAILURE() << "the dialog is still open";
        dialog->reject();
      }
    });
    // ChooseRow blocks while the dialog is modal; the callback above runs inside that wait.
    EXPECT_EQ(controls.ChooseRow(Variants(25)), c.expected);
    EXPECT_TRUE(shown);
  }
}

TEST_F(ChoiceDialogTest, AWorkersChoiceIsShownByTheUiThreadAndShutdownReleasesIt) {
  test::WhenModalShows<ChoiceDialog>([this](ChoiceDialog* dialog) {
    EXPECT_EQ(dialog->parentWidget(), &window);
    dialog->Table()->selectRow(2);
    dialog->OkButton()->click();
  });
  auto answer = std::async(std::launch::async, [this] { return controls.ChooseRow(Variants(0)); });
  // The dialog is shown by the UI thread, so this thread pumps events until the worker's future is
  // ready.
  ASSERT_TRUE(test::PumpUntil(
      [&] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
  EXPECT_EQ(answer.get(), 2);

  // The worker is waiting (or about to); the UI thread does not serve it before shutting down.
  auto late = std::async(std::launch::async, [this] { return controls.ChooseRow(Variants(4)); });
  controls.Shutdown();
  EXPECT_EQ(late.get(), 4);
  QApplication::processEvents();
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

}  // namespace
}  // namespace vantrel
