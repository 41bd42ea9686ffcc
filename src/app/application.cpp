#include "app/application.h"

#include "app/close_signals.h"
#include "app/wiring.h"
#include "gui/shell_events.h"
#include "gui/window_settings.h"
#include "net/curl_command.h"
#include "queue/queue_file.h"
#include "settings/settings.h"

namespace vantrel {

Application::Application(std::string_view marker, std::string_view settingsPath)
    : presenter_(
          controls_,
          ReadSettings(settingsPath.empty() ? ConfigFilePath() : std::string(settingsPath), {})
              .connection),
      guard_(marker),
      settingsPath_(settingsPath) {}

std::string Application::SettingsPath() const {
  return settingsPath_.empty() ? ConfigFilePath() : settingsPath_;
}

Application::~Application() {
  // Threads still running after the loop may call the controls; none may wait for a UI
  // thread that no longer serves them.
  controls_.Shutdown();
  session_.reset();
  window_.reset();
}

bool Application::Start() {
  window_ = std::make_unique<MainWindow>(controls_, events_);
  controls_.SetOwnerWindow(window_.get());
  BindEvents(events_, controls_, *window_);
  session_ = std::make_unique<Session>(presenter_, presenter_.SettingsNow(),
                                       QueueFilePathBeside(SettingsPath()));
  presenter_.Attach(*session_);
  BindDownloadCommands(events_, presenter_);
  BindQueueList(*window_, presenter_);

  // A close signal while the refusal is about to show ends the refused copy without it.
  const bool showMessage = !CloseRequested();
  if (!SingleInstanceGuard(guard_, controls_, showMessage, "程序已经运行!", kActivateRunningCopy)) {
    return false;
  }
  guard_.SetActivationHandler([this] { window_->BringToFront(); });
  guard_.SetAddressHandler([this](const std::string& text) { Receive(text); });
  controls_.SetOpenFailureHandler(
      [this](const std::string& target) { presenter_.OpenFailed(target); });
  RestoreWindow(controls_, SettingsPath());
  window_->ApplyLayout(ReadWindowLayout(SettingsPath()));
  session_->LoadQueue();
  started_ = true;
  return true;
}

int Application::Run() {
  if (!started_) {
    return 0;
  }
  CloseSignalWatcher watcher([this] {
    window_->close();
    // exit, not quit: it also ends a message box's loop, and it cannot be refused.
    QCoreApplication::exit(0);
  });
  window_->ApplyPendingChanges();
  window_->show();
  const int code = QApplication::exec();
  const WindowLayout layout = window_->Layout();
  window_->hide();
  SaveWindow(controls_, SettingsPath(), LayoutChanges(layout));
  return code;
}

void Application::Receive(const std::string& text) {
  window_->BringToFront();
  presenter_.Receive(text);
}

void Application::RestoreWindow(vantrel::Controls& window, std::string_view settingsPath) {
  ShowSettings(window, ReadSettings(settingsPath, WindowDefaults()));
  ApplyAutoNaming(window);
  window.SetDisabled(kPauseButton, true);
  window.SetDisabled(kResumeButton, true);
  window.SetDisabled(kStopButton, true);
  window.SetPartText(kMainStatusBar, 1, kFirstStatusText);
  window.SetPartText(kMainStatusBar, 2, VersionText());
}

void Application::SaveWindow(vantrel::Controls& window, std::string_view settingsPath,
                             const std::vector<IniChange>& alsoWrite) {
  Settings settings = SettingsFromWindow(window);
  // The default folder the box shows is not the user's choice: the file keeps it empty, so
  // the default follows the user's folders.
  if (settings.folder == DefaultDownloadFolder()) {
    settings.folder.clear();
  }
  // A pasted browser command holds cookies: it is not written to the settings file.
  if (net::IsCurlCommand(*settings.address)) {
    settings.address.reset();
  }
  WriteSettings(settingsPath, settings, alsoWrite);
}

}  // namespace vantrel
