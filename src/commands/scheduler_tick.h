#pragma once

// The handler of the timer "时钟1", once a second while a download runs, on the UI thread:
// the counters into the status bar; once no work is left, the pool stopped; then the current
// task's download either recorded as failed (a row in the failed list, its task folder
// removed) or done (the merge input prepared, "文件全部下载完成" logged, the merge run when
// "合并视频" is checked). A download stopped meanwhile is neither. The timer is stopped
// before the merge, so a merge that keeps the window's events running cannot meet a second
// tick.

#include <functional>

#include "commands/command_context.h"

namespace vantrel {

void SchedulerTick(CommandContext& context, const std::function<void()>& merge);

// A row of the failed list: the task's name and why it failed; the failed page's caption
// then counts the rows.
void AddFailedRow(Controls& window, std::string_view name, std::string_view reason);

}  // namespace vantrel
