#pragma once

// Sizes, speeds and durations as people read them: "812 B", "1.5 KB", "23.4 MB", "1.25 GB"
// (units of 1024), "2.1 MB/s", and "1:02:03" (hours:minutes:seconds). ASCII texts.

#include <cstdint>

#include "base/text.h"

namespace vantrel {

std::string FormatBytes(std::int64_t bytes);
std::string FormatSpeed(double bytesPerSecond);
// Whole seconds, rounded up; negative counts as 0.
std::string FormatClock(double seconds);

}  // namespace vantrel
