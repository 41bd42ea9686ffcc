/*
 * Connects the main window's event slots to their handlers. BindEvents passes the shell's handlers
 * on to BindShellEvents, together with a folder chooser parented to the window.
 * BindDownloadCommands points each button slot and the timer tick at the WindowSession method of
 * the same name. BindQueueList gathers the queue menu's actions in a QueueListActions and attaches
 * them to the kQueueList view. Every lambda captures the window or session by reference, so both
 * must outlive the events and the view they are bound to.
 */
#include "app/wiring.h"

#include "gui/control_table.h"
#include "gui/folder_dialog.h"
#include "gui/queue_menu.h"
#include "gui/shell_events.h"

namespace vantrel {

void BindEvents(WindowEvents& events, QtControls& controls, MainWindow& window) {
  BindShellEvents(events, controls,
                  [&window](std::string_view title) { return BrowseForFolder(title, &window); });
}

void BindDownloadCommands(WindowEvents& events, WindowSession& session) {
  events.add = [&session] { session.Add(); };
  events.start = [&session] { session.Start(); };
  events.pause = [&session] { session.Pause(); };
  events.resume = [&session] { session.Resume(); };
  events.stop = [&session] { session.Stop(); };
  events.clear = [&session] { session.Clear(); };
  events.startAll = [&session] { session.StartAll(); };
  events.merge = [&session] { session.Merge(); };
  events.tick = [&session] { session.Tick(); };
}

void BindQueueList(MainWindow& window, WindowSession& session) {
  QueueListActions actions;
  actions.addFromClipboard = [&session] { session.EnqueueClipboard(); };
  actions.importFile = [&session](const std::string& path) { session.ImportFile(path); };
  actions.addText = [&session](const std::string& text) { session.EnqueueText(text); };
  actions.remove = [&session](int row) { session.RemoveQueued(row); };
  actions.moveUp = [&session](int row) { session.MoveQueuedUp(row); };
  actions.moveDown = [&session](int row) { session.MoveQueuedDown(row); };
  actions.openVideo = [&session](int row) { session.OpenQueuedVideo(row); };
  actions.openFolder = [&session](int row) { session.OpenQueuedFolder(row); };
  actions.retry = [&session](int row) { session.RetryQueued(row); };
  AttachQueueListActions(window.ListView(kQueueList), std::move(actions));
}

}  // namespace vantrel
