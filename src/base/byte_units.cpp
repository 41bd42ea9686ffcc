/*
 * Renders byte counts, rates and durations as short strings; FormatSpeed turns negative, NaN and
 * infinite rates into 0 before reusing FormatBytes.
 */
#include "base/byte_units.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace vantrel {

std::string FormatBytes(std::int64_t bytes) {
  constexpr const char* kUnits[] = {"KB", "MB", "GB", "TB"};
  if (bytes < 1024) {
    return std::to_string(bytes < 0 ? 0 : bytes) + " B";
  }
  double value = static_cast<double>(bytes);
  // Starting at -1 makes the first division mean KB: 1,310,720 bytes becomes 1280 KB, then 1.25,
  // giving "1.25 MB"; past TB the value just keeps growing.
  int unit = -1;
  while (value >= 1024 && unit < 3) {
    value /= 1024;
    ++unit;
  }
  char text[32];
  // Three significant figures at most: "1.25 GB", "23.4 MB", "812 KB".
  std::snprintf(text, sizeof text,
                value < 10    ? "%.2f %s"
                : value < 100 ? "%.1f %s"
                              : "%.0f %s",
                value, kUnits[unit]);
  return text;
}

std::string FormatSpeed(double bytesPerSecond) {
  const double clamped = std::isfinite(bytesPerSecond) && bytesPerSecond > 0 ? bytesPerSecond : 0;
  return FormatBytes(static_cast<std::int64_t>(clamped)) + "/s";
}

std::string FormatClock(double seconds) {
  const double whole = std::isfinite(seconds) && seconds > 0 ? std::ceil(seconds) : 0;
  // 61.2 rounds up to "0:01:02"; the cap keeps the cast in range and makes "9999:58:20" the
  // longest text.
  const auto total = static_cast<long long>(std::min(whole, 359999.0 * 100));
  char text[32];
  std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", total / 3600, total / 60 % 60, total % 60);
  return text;
}

}  // namespace vantrel
