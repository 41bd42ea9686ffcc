// The clock's texts at fixed moments in UTC, in locales built with localedef from the C
// library's own locale sources (their t_fmt and am_pm decide the expected texts).

#include "base/time_format.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string_view>

#include "support/stream_maker.h"
#include "support/temp_dir.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;

// 2026-12-06 13:34:05 UTC and 2026-03-09 00:05:00 UTC.
constexpr std::time_t kAfternoon = 1796564045;
constexpr std::time_t kPastMidnight = 1773014700;

class TimeFormat : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    setenv("TZ", "UTC", 1);
    tzset();
    locales_ = new test::TempDir;
    // LOCPATH makes the C library look for locales here first.
    setenv("LOCPATH", locales_->path().c_str(), 1);
    for (const char* name : {"en_GB", "zh_CN", "en_US"}) {
      test::Succeeds(
          {"localedef", "-i", name, "-f", "UTF-8", locales_->File(std::string(name) + ".UTF-8")});
    }
  }
  static void TearDownTestSuite() {
    unsetenv("LOCPATH");
    delete locales_;
  }

  // Whether localedef could build the locale (it needs Debian's "locales" sources).
  static bool Built(const std::string& locale) { return fs::exists(locales_->File(locale)); }

  static inline test::TempDir* locales_ = nullptr;
};

TEST(TimeFormatNames, AreTheTwentyFourHourClockToTheSecond) {
  setenv("TZ", "UTC", 1);
  tzset();
  EXPECT_EQ(TimestampName(kAfternoon), "20261206133405");
  EXPECT_EQ(TimestampName(kPastMidnight), "20260309000500");
  EXPECT_EQ(TimestampName().size(), 14u);
}

TEST_F(TimeFormat, LogStampsFollowTheLocalesClock) {
  struct Case {
    const char* locale;
    std::time_t moment;
    const char* stamp;
  };
  const Case cases[] = {
      {"C", kAfternoon, "13:34"},
      {"C", kPastMidnight, "00:05"},
      {"en_GB.UTF-8", kAfternoon, "13:34"},     // t_fmt "%T"
      {"zh_CN.UTF-8", kAfternoon, "13:34"},     // t_fmt "%H时%M分%S秒"
      {"en_US.UTF-8", kAfternoon, "01:34 PM"},  // t_fmt "%r", am_pm "AM";"PM"
      {"en_US.UTF-8", kPastMidnight, "12:05 AM"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.locale);
    if (std::string_view(c.locale) == "C" || Built(c.locale)) {
      EXPECT_EQ(LogClock(c.moment, c.locale), c.stamp);
    }
  }
  // A locale the system lacks counts as C.
  EXPECT_EQ(LogClock(kAfternoon, "xx_NOWHERE.UTF-8"), "13:34");
  if (!Built("en_US.UTF-8")) {
    GTEST_SKIP() << "localedef could not build the locales: only C was checked";
  }
}

// The stamps of the log take the locale the environment names, as the program starts with it.
TEST_F(TimeFormat, LogStampsTakeTheEnvironmentsLocale) {
  if (!Built("en_US.UTF-8")) {
    GTEST_SKIP() << "localedef could not build en_US.UTF-8";
  }
  for (const char* locale : {"C", "en_US.UTF-8"}) {
    SCOPED_TRACE(locale);
    const std::string expected = std::string(locale) == "C" ? "13:34" : "01:34 PM";
    EXPECT_EXIT(
        {
          setenv("LC_ALL", locale, 1);
          std::exit(LogClock(kAfternoon) == expected ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
  }
}

}  // namespace
}  // namespace vantrel
