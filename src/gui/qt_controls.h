#pragma once

// The control interface the program runs on: the window model, with the desktop operations
// done through Qt. Construct it on the UI thread after the QApplication; it outlives the
// window, so threads still running when the window goes keep a valid object to call.
//
// A message box, a row choice or the clipboard asked for from another thread is served by
// the UI thread while the caller waits. Once Shutdown has been called (the event loop has
// ended), such calls return at once: a message box answers as if the user pressed Escape, a
// row choice answers its preselected row (also on the UI thread), the clipboard reads empty.

#include <QObject>
#include <QPointer>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "gui/window_model.h"

class QUrl;
class QWidget;

namespace vantrel {

class QtControls : public WindowModel {
 public:
  QtControls();
  ~QtControls() override;

  // The window that owns row choices and message boxes the main window owns.
  // UI thread.
  void SetOwnerWindow(QWidget* window);

  // Releases every caller waiting for the UI thread and stops further waits. Any thread.
  void Shutdown();

  std::string ClipboardText() override;
  void ShowMessage(const Message& message) override;
  void ShowMessageLater(const Message& message) override;
  int ChooseRow(const ChoiceList& list) override;
  bool Confirm(const Message& question) override;
  void OpenWithDesktop(std::string_view target) override;
  // Told, on the UI thread, of a target the desktop's handler could not open (none is
  // installed, or it refused). Set before the window is shown.
  void SetOpenFailureHandler(std::function<void(const std::string& target)> handler);
  void AppendToEdit(std::string_view editBox,
                    std::initializer_list<std::string_view> texts) override;

 private:
  bool OnUiThread() const;
  bool Closed();
  // Runs fn on the UI thread and returns its result; fallback when the loop has ended.
  template <typename Result, typename Fn>
  Result CallOnUiThread(Fn fn, Result fallback);
  // Queues a call for the UI thread; callMutex_ held. Calls left when Shutdown comes never run.
  void PostLocked(std::function<void()> call);
  // The UI thread's side: runs the oldest queued call.
  void RunPostedCall();
  void ShowMessageHere(const Message& message);
  // Opens the target with the desktop's handler and reports a failure. UI thread.
  void OpenHere(const QUrl& url, const std::string& target);

  // Lives on the UI thread; each queued call is announced to it by name, so what a call
  // carries passes through callMutex_ alone.
  std::unique_ptr<QObject> dispatcher_;
  QPointer<QWidget> owner_;
  std::function<void(const std::string& target)> openFailed_;
  std::mutex callMutex_;
  std::condition_variable callDone_;
  std::deque<std::function<void()>> posted_;
  bool closed_ = false;
};

// The answer of a box closed with Escape or by its close button: Cancel, or No, or Abort, or

}  // namespace vantrel
