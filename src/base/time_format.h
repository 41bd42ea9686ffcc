#pragma once

// The local time as the program shows it. Any thread.

#include <ctime>
#include <string>

namespace vantrel {

// "20261206183005": year to second on the 24-hour clock, the name a task takes from the
// clock and the suffix of a file put aside.
std::string TimestampName(std::time_t moment);
std::string TimestampName();

// "06:30" for 18:30: hour on the 12-hour clock and minute, the stamp of a log line.
std::string LogClock(std::time_t moment);
std::string LogClock();

}  // namespace vantrel
