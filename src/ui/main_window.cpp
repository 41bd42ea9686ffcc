/*
 * Builds the main window at a fixed size and centres it on the primary screen's free area.
 */
#include "ui/main_window.h"

#include <QGuiApplication>
#include <QScreen>

namespace vantrel {

// With CustomizeWindowHint, only the listed buttons appear, so there is no maximise button to
// fight the fixed size.
MainWindow::MainWindow(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint) {
  setObjectName("MainWindow");
  setWindowTitle(QStringLiteral("Vantrel--单任务版,还没有时间添加批量任务,先发布一下用用"));
  setFixedSize(kClientWidth, kClientHeight);
  // availableGeometry leaves out panels and docks; with no primary screen, the window keeps its
  // default place.
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect frame(QPoint(), size());
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
  }
}

}  // namespace vantrel
