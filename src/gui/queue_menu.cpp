#include "gui/queue_menu.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QMenu>
#include <QMimeData>
#include <QTableView>
#include <QUrl>
#include <memory>

#include "gui/qt_text.h"

namespace vantrel {
namespace {

// Takes the drops on the list's viewport: local files are imported, other text added.
class DropFilter : public QObject {
 public:
  DropFilter(QObject* parent, std::shared_ptr<QueueListActions> actions)
      : QObject(parent), actions_(std::move(actions)) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::DragEnter:
      case QEvent::DragMove: {
        auto* drag = static_cast<QDragMoveEvent*>(event);
        if (drag->mimeData()->hasUrls() || drag->mimeData()->hasText()) {
          drag->acceptProposedAction();
          return true;
        }
        return false;
      }
      case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        const QMimeData* data = drop->mimeData();
        bool taken = false;
        for (const QUrl& url : data->urls()) {
          if (url.isLocalFile()) {
            actions_->importFile(FromQString(url.toLocalFile()));
            taken = true;
          }
        }
        if (!taken && data->hasText()) {
          actions_->addText(FromQString(data->text()));
        }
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

}  // namespace

void AttachQueueListActions(QTableView* list, QueueListActions actions) {
  auto shared = std::make_shared<QueueListActions>(std::move(actions));
  list->setContextMenuPolicy(Qt::CustomContextMenu);
  QObject::connect(list, &QWidget::customContextMenuRequested, list, [list, shared](QPoint at) {
    const int row = list->indexAt(at).row();
    QMenu menu(list);
    const auto add = [&menu](int caption, bool enabled, std::function<void()> run) {
      QAction* action = menu.addAction(QString::fromUtf8(kQueueMenuCaptions[caption]));
      action->setEnabled(enabled);
      QObject::connect(action, &QAction::triggered, std::move(run));
    };
    const bool onRow = row >= 0;
    add(0, true, [shared] { shared->addFromClipboard(); });
    add(1, true, [list, shared] {
      const QString path = QFileDialog::getOpenFileName(
          list, QString::fromUtf8("导入地址列表"), {},
          QString::fromUtf8("文本文件 (*.txt *.m3u8 *.list);;所有文件 (*)"));
      if (!path.isEmpty()) {
        shared->importFile(FromQString(path));
      }
    });
    add(2, onRow, [shared, row] { shared->remove(row); });
    add(3, onRow, [shared, row] { shared->moveUp(row); });
    add(4, onRow, [shared, row] { shared->moveDown(row); });
    add(5, onRow, [shared, row] { shared->openFolder(row); });
    add(6, onRow, [shared, row] { shared->retry(row); });
    menu.exec(list->viewport()->mapToGlobal(at));
  });
  list->setAcceptDrops(true);
  list->viewport()->setAcceptDrops(true);
  list->viewport()->installEventFilter(new DropFilter(list, shared));
}

}  // namespace vantrel
