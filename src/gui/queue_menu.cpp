/*
 * Wires a queue list view to one set of queue callbacks: a context menu, the Delete key,
 * double-clicks and drops all end in a QueueListActions call. The callbacks are moved once into a
 * shared object that the menu lambdas and both event filters hold. The filters are children of the
 * list, so they and their share go when the list goes. Row actions get the row the pointer or
 * selection was on.
 */
#include "gui/queue_menu.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QTableView>
#include <QUrl>
#include <algorithm>
#include <memory>
#include <vector>

#include "gui/qt_text.h"

namespace vantrel {
namespace {

// Takes the drops on the list's viewport: local files are imported, other text added.
class DropFilter : public QObject {
 public:
  // The parent is the list, not the viewport it filters, so the filter lives as long as the list.
  DropFilter(QObject* parent, std::shared_ptr<QueueListActions> actions)
      : QObject(parent), actions_(std::move(actions)) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      // A drag must be accepted on enter and on every move, or Qt delivers no drop.
      case QEvent::DragEnter:
      case QEvent::DragMove: {
        auto* drag = static_cast<QDragMoveEvent*>(event);
        if (drag->mimeData()->hasUrls() || drag->mimeData()->hasText()) {
          drag->acceptProposedAction();
          return true;
        }
        // Other drags pass on unaccepted, so nothing can be dropped from them.
        return false;
      }
      case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        const QMimeData* data = drop->mimeData();
        bool taken = false;
        // Each local file is imported on its own; remote URLs are skipped.
        for (const QUrl& url : data->urls()) {
          if (url.isLocalFile()) {
            actions_->importFile(FromQString(url.toLocalFile()));
            taken = true;
          }
        }
        // Text is used only when no file was imported, so a drop that carries a file does not also
        // add its text.
        if (!taken && data->hasText()) {
          actions_->addText(FromQString(data->text()));
        }
        // Accepted even when nothing was taken, such as a drop of remote URLs alone.
        drop->acceptProposedAction();
        return true;
      }
      default:
        return QObject::eventFilter(watched, event);
    }
  }

 private:
  std::shared_ptr<QueueListActions> actions_;
};

// Delete removes the selected rows, the lowest first, so the rows above keep their numbers.
class DeleteKeyFilter : public QObject {
 public:
  DeleteKeyFilter(QTableView* list, std::shared_ptr<QueueListActions> actions)
      : QObject(list), list_(list), actions_(std::move(actions)) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // Only a Delete key press is consumed; every other event reaches the list.
    if (event->type() != QEvent::KeyPress ||
        static_cast<QKeyEvent*>(event)->key() != Qt::Key_Delete) {
      return QObject::eventFilter(watched, event);
    }
    std::vector<int> rows;
    // selectedRows lists only rows selected in every column.
    for (const QModelIndex& index : list_->selectionModel()->selectedRows()) {
      rows.push_back(index.row());
    }
    // Descending order: with rows 2 and 5 selected, 5 goes first; removing 2 first would move the
    // old row 5 to 4.
    std::sort(rows.rbegin(), rows.rend());
    for (const int row : rows) {
      actions_->remove(row);
    }
    // Consumed even with nothing selected, so Delete never reaches the list.
    return true;
  }

 private:
  QTableView* list_;
  std::shared_ptr<QueueListActions> actions_;
};

}  // namespace

void AttachQueueListActions(QTableView* list, QueueListActions actions) {
  // One copy shared by every lambda and filter below, instead of one copy each.
  auto shared = std::make_shared<QueueListActions>(std::move(actions));
  list->setContextMenuPolicy(Qt::CustomContextMenu);
  QObject::connect(list, &QWidget::customContextMenuRequested, list, [list, shared](QPoint at) {
    // Off any row indexAt is invalid and row is -1, which disables the row actions.
    const int row = list->indexAt(at).row();
    QMenu menu(list);
    // The caption index must match kQueueMenuCaptions' order.
    const auto add = [&menu](int caption, bool enabled, std::function<void()> run) {
      QAction* action = menu.addAction(QString::fromUtf8(kQueueMenuCaptions[caption]));
      action->setEnabled(enabled);
      QObject::connect(action, &QAction::triggered, std::move(run));
    };
    const bool onRow = row >= 0;
    add(0, true, [shared] { shared->addFromClipboard(); });
    // Cancelling the dialog gives an empty path, and nothing is imported.
    add(1, true, [list, shared] {
      const QString path = QFileDialog::getOpenFileName(
          list, QString::fromUtf8("导入地址列表"), {},
          QString::fromUtf8("文本文件 (*.txt *.m3u8 *.list);;所有文件 (*)"));
      if (!path.isEmpty()) {
        shared->importFile(FromQString(path));
      }
    });
    // The row is taken when the menu opens, not when an item is picked.
    add(2, onRow, [shared, row] { shared->remove(row); });
    add(3, onRow, [shared, row] { shared->moveUp(row); });
    add(4, onRow, [shared, row] { shared->moveDown(row); });
    add(5, onRow, [shared, row] { shared->openVideo(row); });
    add(6, onRow, [shared, row] { shared->openFolder(row); });
    add(7, onRow, [shared, row] { shared->retry(row); });
    // The request's position is in viewport coordinates, so it is mapped from the viewport; exec
    // blocks, and a picked action runs before it returns.
    menu.exec(list->viewport()->mapToGlobal(at));
  });
  QObject::connect(list, &QAbstractItemView::doubleClicked, list,
                   [shared](const QModelIndex& index) { shared->openVideo(index.row()); });
  list->installEventFilter(new DeleteKeyFilter(list, shared));
  list->setAcceptDrops(true);
  // Drags arrive at the viewport, so it too must accept drops and carries the filter.
  list->viewport()->setAcceptDrops(true);
  list->viewport()->installEventFilter(new DropFilter(list, shared));
}

}  // namespace vantrel
