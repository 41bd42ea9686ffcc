#pragma once

// The log pane kLogBox: timestamped lines from any thread, trimmed past 200 lines.

#include <string_view>

#include <mutex>

#include "gui/controls.h"

namespace vantrel {

// Appends "[hh:mm] >>" + message + CR LF (the clock as LogClock writes it: 24-hour unless the
// locale asks for AM/PM). When the pane holds more than 200 lines, the lines before the 100th go
// first. Any thread; the lock makes the read-trim-append sequence atomic against other callers.
void AppendLog(Controls& window, std::mutex& lock, std::string_view message);

}  // namespace vantrel
