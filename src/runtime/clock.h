#pragma once

// Wall-clock time, the millisecond tick and sleeping. Callable from any thread.

#include <compare>
#include <cstdint>

namespace vantrel {

// A local calendar date and time to the second.
struct DateTime {
  int year = 1899;
  int month = 12;
  int day = 30;
  int hour = 0;
  int minute = 0;
  int second = 0;
  auto operator<=>(const DateTime&) const = default;
};

DateTime CurrentDateTime();
// Milliseconds since the system started, wrapping at 32 bits.
std::uint32_t TickCount();
// A negative count sleeps 0 ms. On the UI thread use the pumping wait instead.
void SleepMs(int milliseconds);

}  // namespace vantrel
