#pragma once

#include <QWidget>

namespace vantrel {

// The program's only window: a fixed-size top-level window with minimise and close buttons.
class MainWindow : public QWidget {
  Q_OBJECT

 public:
  // The client area that holds every control.
  static constexpr int kClientWidth = 545;
  static constexpr int kClientHeight = 514;

  explicit MainWindow(QWidget* parent = nullptr);
};

}  // namespace vantrel
