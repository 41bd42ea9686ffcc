/*
 * Checks how a DateTime becomes text. FormatTime picks a style, a part and a 12- or 24-hour clock.
 * FormatDateTimeParts fills date and time pictures and returns empty text on bad input.
 * LocaleUses24Hour reads the clock from the locale. Results are compared as UTF-8.
 */
#include "runtime/time_format.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "runtime/encoding.h"

namespace vantrel {
namespace {

// On the 12-hour clock, kEvening's hour 18 shows as 06 and kAfternoon's 13 shows as 01.
const DateTime kEvening{2026, 12, 6, 18, 30, 5};
const DateTime kAfternoon{2026, 3, 9, 13, 5, 0};

TEST(FormatTime, StylesPartsAndClocks) {
  struct Case {
    const char* name;
    DateTime moment;
    int style;
    int part;
    bool use24Hour;
    const char* expected;
  };
  // Style 3 gives bare digits, 0 Chinese units, 1 dashes and colons, and 2 slashes throughout.
  // Parts 1 to 5 are the date, month and day, time, hour and minute, and minute and second. Styles
  // and parts out of range fall back to 0. On 12 hours, both 12 and 0 show as 12.
  const Case cases[] = {
      {"automatic name, 24-hour", kEvening, 3, 0, true, "20261206183005"},
      {"automatic name, 12-hour", kEvening, 3, 0, false, "20261206063005"},
      {"style 0", kEvening, 0, 0, true, "2026年12月06日 18时30分05秒"},
      {"style 1", kEvening, 1, 0, true, "2026-12-06 18:30:05"},
      {"style 2 on 12 hours", kEvening, 2, 0, false, "2026/12/06 06/30/05"},
      {"date alone, trimmed", kEvening, 1, 1, true, "2026-12-06"},
      {"month and day", kEvening, 0, 2, true, "12月06日"},
      {"time alone", kEvening, 1, 3, true, "18:30:05"},
      {"hour and minute", kAfternoon, 1, 4, false, "01:05"},
      {"minute and second, 24-hour", kEvening, 1, 5, true, "30:05"},
      {"minute and second, 12-hour", kEvening, 1, 5, false, "30:05"},
      {"style 7 is style 0", kEvening, 7, 0, true, "2026年12月06日 18时30分05秒"},
      {"part 9 is part 0", kEvening, 1, 9, true, "2026-12-06 18:30:05"},
      {"noon on 12 hours", {2026, 1, 2, 12, 0, 0}, 3, 3, false, "120000"},
      {"midnight on 12 hours", {2026, 1, 2, 0, 7, 0}, 1, 4, false, "12:07"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ToUtf8(FormatTime(c.moment, c.style, c.part, c.use24Hour)), c.expected);
  }
}

TEST(FormatTime, NowHasFourteenDigits) {
  // An empty DateTime with style 3 must still give a fourteen-digit name.
  const Text name = FormatTime({}, 3, 0);
  ASSERT_EQ(name.size(), 14u);
  EXPECT_EQ(name.find_first_not_of("0123456789"), Text::npos);
}

TEST(FormatDateTimeParts, PicturesAndFailures) {
  // The log stamp: 12-hour clock, no marker.
  EXPECT_EQ(FormatDateTimeParts(kAfternoon, {}, "hh:mm"), "01:05");
  EXPECT_EQ(FormatDateTimeParts(kAfternoon, {}, "hh:mm", true), "13:05");
  // The date picture comes second and the time picture third. tt adds AM or PM, single letters
  // drop the padding, and yy keeps the last two digits of the year.
  EXPECT_EQ(FormatDateTimeParts(kAfternoon, {}, "h:m:s tt"), "1:5:0 PM");
  EXPECT_EQ(FormatDateTimeParts(kAfternoon, "yy.M.d", {}), "26.3.9");
  EXPECT_EQ(FormatDateTimeParts(kAfternoon, {}, {}), "");
  EXPECT_EQ(FormatDateTimeParts(kAfternoon, "yy", "hh"), "");  // 2 bytes or fewer
  // An impossible date, or an hour of 24, gives empty text.
  EXPECT_EQ(FormatDateTimeParts({2026, 2, 30, 0, 0, 0}, "yyyyMMdd", {}), "");
  EXPECT_EQ(FormatDateTimeParts({2026, 1, 1, 24, 0, 0}, {}, "hhmm"), "");
  EXPECT_EQ(FormatDateTimeParts(kAfternoon, Text(60, '-'), "hh:mm"), "01:05");  // too long
}

TEST(LocaleUses24Hour, CLocaleUsesTwentyFourHours) {
  // The C locale's time format is %H:%M:%S.
  ::setenv("LC_ALL", "C", 1);
  // Setting LC_ALL changes the locale for the whole process until it is unset below.
  EXPECT_TRUE(LocaleUses24Hour());
  ::unsetenv("LC_ALL");
}

}  // namespace
}  // namespace vantrel
