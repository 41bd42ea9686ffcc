#include "app/wiring.h"

#include "commands/download_buttons.h"
#include "commands/download_command.h"
#include "commands/merge_command.h"
#include "commands/scheduler_tick.h"
#include "commands/shell_events.h"
#include "ui/folder_dialog.h"
#include "ui/queue_menu.h"

namespace vantrel {

void BindEvents(EventTable& events, QtControls& controls, MainWindow& window) {
  BindShellEvents(events, controls,
                  [&window](std::string_view title) { return BrowseForFolder(title, &window); });
}

void BindDownloadCommands(EventTable& events, CommandContext& context, ParseRunner& parses,
                          QueueRunner& queue) {
  const auto onClick = [&events](std::string_view button, EventTable::Handler handler) {
    events.Bind(button, ControlEvent::kClicked, std::move(handler));
  };
  onClick(kParseButton, [&parses, &queue] {
    if (!queue.AddFromAddressBox()) {
      parses.StartParse();
    }
  });
  onClick(kStartButton, [&context] { DownloadCommand(context); });
  onClick(kPauseButton, [&context] { PauseDownload(context); });
  onClick(kResumeButton, [&context] { ResumeDownload(context); });
  onClick(kStopButton, [&context, &queue] {
    if (queue.Running()) {
      queue.Stop();
    } else {
      StopDownload(context);
    }
  });
  // Clearing ends the current task, and with it the queue's run.
  onClick(kClearButton, [&context, &queue] {
    ClearTasks(context);
    queue.Tick();
  });
  onClick(kStartAllButton, [&queue] { queue.StartAll(); });
  onClick(kMergeButton, [&context] { MergeCommand(context); });
  events.Bind(kDownloadTimer, ControlEvent::kTick, [&context, &queue] {
    SchedulerTick(context, [&context] { MergeCommand(context); });
    queue.Tick();
  });
}

void BindQueueList(MainWindow& window, Controls& controls, QueueRunner& queue) {
  QueueListActions actions;
  actions.addFromClipboard = [&controls, &queue] { queue.AddLines(controls.ClipboardText()); };
  actions.importFile = [&queue](const Text& path) { queue.ImportFile(path); };
  actions.addText = [&queue](const Text& text) { queue.AddLines(text); };
  actions.remove = [&queue](int row) { queue.Remove(row); };
  actions.moveUp = [&queue](int row) { queue.MoveUp(row); };
  actions.moveDown = [&queue](int row) { queue.MoveDown(row); };
  actions.openFolder = [&queue](int row) { queue.OpenFolder(row); };
  actions.retry = [&queue](int row) { queue.Retry(row); };
  AttachQueueListActions(window.ListView(kQueueList), std::move(actions));
}

}  // namespace vantrel
