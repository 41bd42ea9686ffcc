/*
 * Reads steady_clock, which never goes back, as whole milliseconds since its unspecified start,
 * and converts those to seconds.
 */
#include "download/now_milliseconds.h"

#include <chrono>

namespace vantrel {

std::int64_t NowMilliseconds() {
  const auto sinceEpoch = std::chrono::steady_clock::now().time_since_epoch();
  return std::chrono::duration_cast<std::chrono::milliseconds>(sinceEpoch).count();
}

double NowSeconds() {
  return static_cast<double>(NowMilliseconds()) / 1000;
}

}  // namespace vantrel
