#include "app/wiring.h"

#include "gui/control_table.h"
#include "gui/folder_dialog.h"
#include "gui/queue_menu.h"
#include "gui/shell_events.h"

namespace vantrel {

void BindEvents(EventTable& events, QtControls& controls, MainWindow& window) {
  BindShellEvents(events, controls,
                  [&window](std::string_view title) { return BrowseForFolder(title, &window); });
}

void BindDownloadCommands(EventTable& events, WindowSession& session) {
  const auto onClick = [&events](std::string_view button, EventTable::Handler handler) {
    events.Bind(button, ControlEvent::kClicked, std::move(handler));
  };
  onClick(kParseButton, [&session] { session.Add(); });
  onClick(kStartButton, [&session] { session.Start(); });
  onClick(kPauseButton, [&session] { session.Pause(); });
  onClick(kResumeButton, [&session] { session.Resume(); });
  onClick(kStopButton, [&session] { session.Stop(); });
  onClick(kClearButton, [&session] { session.Clear(); });
  onClick(kStartAllButton, [&session] { session.StartAll(); });
  onClick(kMergeButton, [&session] { session.Merge(); });
  events.Bind(kDownloadTimer, ControlEvent::kTick, [&session] { session.Tick(); });
}

void BindQueueList(MainWindow& window, WindowSession& session) {
  QueueListActions actions;
  actions.addFromClipboard = [&session] { session.EnqueueClipboard(); };
  actions.importFile = [&session](const std::string& path) { session.ImportFile(path); };
  actions.addText = [&session](const std::string& text) { session.EnqueueText(text); };
  actions.remove = [&session](int row) { session.RemoveQueued(row); };
  actions.moveUp = [&session](int row) { session.MoveQueuedUp(row); };
  actions.moveDown = [&session](int row) { session.MoveQueuedDown(row); };
  actions.openFolder = [&session](int row) { session.OpenQueuedFolder(row); };
  actions.retry = [&session](int row) { session.RetryQueued(row); };
  AttachQueueListActions(window.ListView(kQueueList), std::move(actions));
}

}  // namespace vantrel
