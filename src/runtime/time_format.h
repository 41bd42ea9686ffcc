#pragma once

// Date and time pictures for task names and log stamps. Picture letters: "yyyy" year, "MM"
// month, "dd" day (date pictures); "hh" hour on the 12-hour clock, "HH" on the 24-hour clock,
// "mm" minutes, "ss" seconds, "tt" the AM/PM marker (time pictures); one letter gives the
// field without a leading zero; every other character is copied.

#include <optional>
#include <string_view>

#include "runtime/clock.h"
#include "runtime/text.h"

namespace vantrel {

// True when the user's time format (LC_TIME) shows a 24-hour clock; the C locale does.
bool LocaleUses24Hour();

// A picture of 2 bytes or fewer contributes nothing; neither picture, an impossible
// date-time or a result past 49 bytes gives "". force24Hour shows "hh" as "HH".
Text FormatDateTimeParts(const DateTime& moment, std::optional<std::string_view> datePicture,
                         std::optional<std::string_view> timePicture, bool force24Hour = false);

// style 0 "2026年12月06日 18时30分05秒", 1 "2026-12-06 18:30:05", 2 "2026/12/06 18/30/05",
// 3 "20261206183005"; part 0 date and time, 1 the date alone, 2 month and day, 3 the time,
// 4 hour and minute, 5 minute and second. Out-of-range styles and parts count as 0. No moment
// means now; no use24Hour means the locale decides.
Text FormatTime(std::optional<DateTime> moment, int style, int part,
                std::optional<bool> use24Hour = {});

}  // namespace vantrel
