/*
 * Connects each download button of the window to its command, and the timer 时钟1 to the scheduler
 * tick. The handlers keep references to `road` and `parses`, so both must outlive the bindings
 * stored in `events`.
 */
#include "app/download_wiring.h"

#include "engine/download_buttons.h"
#include "engine/scheduler_tick.h"
#include "playlist/merge.h"

namespace vantrel {

void BindDownloadCommands(EventTable& events, DownloadRoad& road, ParseRunner& parses) {
  const auto onClick = [&events](std::string_view button, EventTable::Handler handler) {
    events.Bind(button, ControlEvent::kClicked, std::move(handler));
  };
  onClick("按钮_解析", [&parses] { parses.StartParse(); });
  onClick("按钮_下载", [&road] { DownloadCommand(road); });
  onClick("按钮_暂停", [&road] { PauseDownload(road.pool, road.window); });
  onClick("按钮_恢复", [&road] { ResumeDownload(road.pool, road.window); });
  onClick("按钮_停止", [&road] { StopDownload(road.session, road.pool, road.window); });
  onClick("按钮_清除任务", [&road] { ClearTasks(road); });
  onClick("按钮_合并", [&road] { MergeCommand(road); });
  // MergeCommand is passed as a callback, so a tick can start the same merge that the 合并 button
  // runs.
  events.Bind("时钟1", ControlEvent::kTick, [&road] {
    SchedulerTick(road.session, road.pool, road.window, road.logLock,
                  [&road] { MergeCommand(road); });
  });
}

}  // namespace vantrel
