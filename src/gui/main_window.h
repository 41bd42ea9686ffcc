#pragma once

// The program's only window, built from the control table: every control is a widget whose
// object name is the control's name, placed at its table geometry inside its container. The
// widgets are views of the window model. Changes the model reports (from any thread) are
// applied on the UI thread: texts, states, status parts and the timer at the next turn of the
// event loop, list rows at most five times a second. What the user types or clicks is written
// into the model, and the control's events then run their handlers in WindowEvents.
//
// The model and the event table must outlive the window. UI thread only, except that the
// model may be changed from any thread at any time.

#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "gui/control_table.h"
#include "gui/window_events.h"
#include "gui/window_layout.h"
#include "gui/window_model.h"

class QTableView;

namespace vantrel {

class ListTableModel;
class PendingChanges;

class MainWindow : public QWidget {
  Q_OBJECT

 public:
  // The client area that holds every control.
  static constexpr int kClientWidth = vantrel::kClientWidth;
  static constexpr int kClientHeight = vantrel::kClientHeight;
  // Bulk row changes reach the list views at most this often.
  static constexpr int kListRefreshMs = 200;

  MainWindow(WindowModel& model, WindowEvents& events, QWidget* parent = nullptr);
  ~MainWindow() override;

  // The widget of a control (for a tab page, kQueuePage); nullptr for the timer, the
  // common dialog and unknown names.
  QWidget* ControlWidget(std::string_view name) const;
  QTableView* ListView(std::string_view name) const;
  // The timer 时钟1, running while its period is above 0.
  const QTimer& Timer() const { return timer_; }

  // Applies at once every change the model has reported, list rows included.
  void ApplyPendingChanges();

  // Shows the window, restores it when minimised, raises and activates it.
  void BringToFront();

  // The window's size and the list columns' widths, to keep across runs; applying a layout
  // never makes the window smaller than its first size.
  WindowLayout Layout() const;
  void ApplyLayout(const WindowLayout& layout);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  friend class PendingChanges;

  void BuildControls();
  // Moves and grows the controls of the stretch table by the room the window has beyond its
  // first size.
  void PlaceControls();
  void ConnectControl(const ControlEntry& entry, QWidget* widget);
  // Queued by name from any thread: the hand-over then carries no closure of ours across
  // threads, only Qt's own copy of the call.
  Q_INVOKABLE void ApplyChanges();
  Q_INVOKABLE void StartListRefresh();
  void RefreshLists();
  // Copies the control's state from the model into its widget.
  void SyncControl(const ControlEntry& entry, unsigned kinds);
  // Writes the user's edit into the model; the model's listener then reports nothing new.
  void WriteBackText(const ControlEntry& entry, const QString& text);

  WindowModel& model_;
  WindowEvents& events_;
  // Runs the control's handler for the event, if it has one.
  void Dispatch(std::string_view control, ControlEvent event);
  std::shared_ptr<PendingChanges> pending_;
  std::map<std::string, QPointer<QWidget>, std::less<>> widgets_;
  std::map<std::string, ListTableModel*, std::less<>> lists_;
  QTimer timer_;
  QTimer listTimer_;
  // Set while the model's state is being copied into a widget, so the widget's change
  // signals are not taken for the user's edits.
  bool applying_ = false;
};

}  // namespace vantrel
