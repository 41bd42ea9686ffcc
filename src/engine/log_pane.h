#pragma once

// The log pane "编辑框_日志": timestamped lines from any thread, trimmed past 200 lines.

#include <string_view>

#include "engine/critical_section_lock.h"
#include "window/controls.h"

namespace vantrel {

// Appends "[hh:mm] >>" + message + CR LF (hh on the 12-hour clock). When the pane holds more
// than 200 lines, the lines before the 100th go first. Any thread; the lock makes the
// read-trim-append sequence atomic against other callers.
void AppendLog(Controls& window, CriticalSectionLock& lock, std::string_view message);

// Waits amount units (0 ms, 1 s, 2 min, 3 h, any other value: that many ms per unit) while
// keeping the calling thread's events served, so the window stays responsive when called on
// the UI thread. Returns true.
bool WaitPumping(Desktop& desktop, long long amount, int unit);

}  // namespace vantrel
