#pragma once

// The local time as the program shows it. Any thread.

#include <ctime>
#include <string>

namespace vantrel {

// "20261206183005": year to second on the 24-hour clock, the name a task takes from the
// clock and the suffix of a file put aside.
std::string TimestampName(std::time_t moment);
std::string TimestampName();

// "18:30": hour and minute, the stamp of a log line. The 24-hour clock, unless the locale's
// time format (LC_TIME's T_FMT) writes the hour on the 12-hour one: then "06:30 PM", with the
// locale's word for PM. The locale is the environment's (LC_ALL, LC_TIME, LANG), read once.
std::string LogClock(std::time_t moment);
std::string LogClock();
// The same in the locale named as setlocale names it ("C", "en_US.UTF-8"); one the system
// lacks counts as C.
std::string LogClock(std::time_t moment, const char* localeName);

}  // namespace vantrel
