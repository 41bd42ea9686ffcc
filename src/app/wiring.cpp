#include "app/wiring.h"

#include "commands/download_buttons.h"
#include "commands/download_command.h"
#include "commands/merge_command.h"
#include "commands/scheduler_tick.h"
#include "commands/shell_events.h"
#include "ui/folder_dialog.h"

namespace vantrel {

void BindEvents(EventTable& events, QtControls& controls, MainWindow& window) {
  BindShellEvents(events, controls,
                  [&window](std::string_view title) { return BrowseForFolder(title, &window); });
}

void BindDownloadCommands(EventTable& events, CommandContext& context, ParseRunner& parses) {
  const auto onClick = [&events](std::string_view button, EventTable::Handler handler) {
    events.Bind(button, ControlEvent::kClicked, std::move(handler));
  };
  onClick(kParseButton, [&parses] { parses.StartParse(); });
  onClick(kStartButton, [&context] { DownloadCommand(context); });
  onClick(kPauseButton, [&context] { PauseDownload(context); });
  onClick(kResumeButton, [&context] { ResumeDownload(context); });
  onClick(kStopButton, [&context] { StopDownload(context); });
  onClick(kClearButton, [&context] { ClearTasks(context); });
  onClick(kMergeButton, [&context] { MergeCommand(context); });
  events.Bind(kDownloadTimer, ControlEvent::kTick,
              [&context] { SchedulerTick(context, [&context] { MergeCommand(context); }); });
}

}  // namespace vantrel
