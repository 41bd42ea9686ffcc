#include "gui/queue_menu.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTableView>
#include <QTest>
#include <vector>

#include "gui/control_table.h"
#include "gui/main_window.h"
#include "gui/qt_controls.h"

namespace vantrel {
namespace {

// The queue list as the user handles it: Delete removes the selected rows, a double-click
// opens a row's video.
TEST(QueueListKeysAndClicks, DeleteRemovesTheSelectedRowsAndADoubleClickOpensTheVideo) {
  QtControls controls;
  WindowEvents events;
  MainWindow window(controls, events);
  std::vector<int> removed;
  std::vector<int> opened;
  QueueListActions actions;
  actions.remove = [&removed](int row) { removed.push_back(row); };
  actions.openVideo = [&opened](int row) { opened.push_back(row); };
  QTableView* view = window.ListView(kQueueList);
  AttachQueueListActions(view, std::move(actions));
  for (int i = 0; i < 3; ++i) {
    controls.InsertRow(kQueueList, {}, std::to_string(i + 1));
  }
  window.ApplyPendingChanges();
  window.show();
  QApplication::processEvents();

  view->selectionModel()->select(view->model()->index(0, 0),
                                 QItemSelectionModel::Select | QItemSelectionModel::Rows);
  view->selectionModel()->select(view->model()->index(2, 0),
                                 QItemSelectionModel::Select | QItemSelectionModel::Rows);
  QTest::keyClick(view, Qt::Key_Delete);
  // The lower row first, so the upper one keeps its number.
  EXPECT_EQ(removed, (std::vector<int>{2, 0}));

  const QRect cell = view->visualRect(view->model()->index(1, 1));
  // A double-click is a press, a release and a second press the view reads as double.
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, cell.center());
  QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, cell.center());
  EXPECT_EQ(opened, std::vector<int>{1});
}

}  // namespace
}  // namespace vantrel
