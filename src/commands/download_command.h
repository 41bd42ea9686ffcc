#pragma once

// "开始": fixes the current task's folder and name, starts the pool and submits every entry.

#include <memory>

#include "commands/command_context.h"

namespace vantrel {

// The name box with every blank (the ASCII and the full-width space) removed, or the clock's
// fourteen digits when "自动命名" is checked.
Text TaskName(Controls& window);

// The click handler of "开始".
void DownloadCommand(CommandContext& context);

// Starts the task's download. Refused with a message or a log line while the task is parsed,
// downloads or merges, without a list, a download folder or a usable task name. Any thread;
// of two callers for the same task only one starts it.
void StartDownload(CommandContext& context, const std::shared_ptr<Task>& task);

}  // namespace vantrel
