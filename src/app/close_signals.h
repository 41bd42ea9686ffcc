#pragma once

// SIGTERM and SIGINT close the program as the window's close button does. The handler only
// records the request (async-signal-safe); the UI thread acts on it.

#include <QObject>
#include <functional>

class QSocketNotifier;

namespace vantrel {

// Installs the handlers; call first thing in main, before any thread starts.
void InstallCloseSignals();

// True once either signal has arrived. Any thread.
bool CloseRequested();

// Runs `onClose` on the UI thread for the signals that arrive, those before it was made
// included. Needs a Q(Core)Application.
class CloseSignalWatcher : public QObject {
 public:
  explicit CloseSignalWatcher(std::function<void()> onClose);

 private:
  QSocketNotifier* notifier_ = nullptr;
  std::function<void()> onClose_;
};

}  // namespace vantrel
