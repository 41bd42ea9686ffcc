#pragma once

// A monotonic millisecond clock for measuring waits. Any thread.

#include <cstdint>

namespace vantrel {

// Milliseconds on a clock that never goes back; only differences mean anything.
std::int64_t NowMilliseconds();
// The same in seconds.
double NowSeconds();

}  // namespace vantrel
