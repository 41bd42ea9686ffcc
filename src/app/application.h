#pragma once

// The program's life: entry, the window's created handler, the event loop, the destroyed
// handler and the exit routine, in that order. Members are declared in the order they must be
// made; they go in reverse, so the window goes before the control model that threads still
// running may call, and the model before nothing that needs it. UI thread.

#include <QApplication>
#include <memory>
#include <string_view>
#include <vector>

#include "app/single_instance.h"
#include "base/ini.h"
#include "base/text.h"
#include "gui/main_window.h"
#include "gui/qt_controls.h"
#include "gui/window_events.h"
#include "gui/window_session.h"
#include "session/session.h"

namespace vantrel {

class Application {
 public:
  // `marker` names the single-instance guard; `settingsPath` is the settings file, empty for
  // ConfigFilePath() worked out at start-up and again at shutdown.
  explicit Application(std::string_view marker = kInstanceMarker,
                       std::string_view settingsPath = {});
  ~Application();

  // Loads the window and runs its created handler. False in a copy that the guard refused;
  // that copy has read no settings and must end with exit code 0.
  bool Start();
  // Shows the window and runs the event loop until the window closes (or a close signal),
  // then runs the destroyed handler. Returns the loop's exit code.
  int Run();

  QtControls& Controls() { return controls_; }
  WindowEvents& Events() { return events_; }
  MainWindow* Window() { return window_.get(); }
  // The downloads: the session, and the window as its observer and driver.
  Session& Downloads() { return *session_; }
  WindowSession& Presenter() { return presenter_; }

  // The created handler after the guard: settings, auto-naming, idle buttons, status bar.
  static void RestoreWindow(vantrel::Controls& window, std::string_view settingsPath);
  // The destroyed handler: saves the settings the boxes hold, with `alsoWrite` (the window's
  // layout) in the same one write of the file.
  static void SaveWindow(vantrel::Controls& window, std::string_view settingsPath,
                         const std::vector<IniChange>& alsoWrite = {});

  // An address (or lines of them) handed over by a later start: the window comes to the
  // front and the addresses join the queue.
  void Receive(const std::string& text);

 private:
  std::string SettingsPath() const;

  QtControls controls_;
  WindowEvents events_;
  WindowSession presenter_;
  // Made in Start, when the settings file is known; it goes before the window's controls, and
  // its parse, download and merge end with it.
  std::unique_ptr<Session> session_;
  InstanceGuard guard_;
  std::unique_ptr<MainWindow> window_;
  std::string settingsPath_;
  bool started_ = false;
};

}  // namespace vantrel
