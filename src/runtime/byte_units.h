#pragma once

// Sizes, speeds and durations as people read them: "812 B", "1.5 KB", "23.4 MB", "1.25 GB"
// (units of 1024), "2.1 MB/s", and "1:02:03" (hours:minutes:seconds). ASCII texts.

#include <cstdint>

#include "runtime/text.h"

namespace vantrel {

Text FormatBytes(std::int64_t bytes);
Text FormatSpeed(double bytesPerSecond);
// Whole seconds, rounded up; negative counts as 0.
Text FormatClock(double seconds);

}  // namespace vantrel
