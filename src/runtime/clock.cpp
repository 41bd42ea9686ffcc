/*
 * Reads the local calendar time, a 32-bit millisecond tick from the boot-time clock, and sleeps
 * the calling thread.
 */
#include "runtime/clock.h"

#include <chrono>
#include <ctime>
#include <thread>

namespace vantrel {

DateTime CurrentDateTime() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
          local.tm_hour,        local.tm_min,     local.tm_sec};
}

std::uint32_t TickCount() {
  timespec ts{};
  clock_gettime(CLOCK_BOOTTIME, &ts);
  const auto ms = static_cast<std::uint64_t>(ts.tv_sec) * 1000u +
                  static_cast<std::uint64_t>(ts.tv_nsec) / 1000000u;
  // Keeping the low 32 bits wraps the tick about every 49.7 days, so compare ticks by their
  // unsigned difference.
  return static_cast<std::uint32_t>(ms);
}

void SleepMs(int milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds < 0 ? 0 : milliseconds));
}

}  // namespace vantrel
