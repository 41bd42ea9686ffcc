#include "base/time_format.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace vantrel {
namespace {

// A moment in local time, built the way the system reads it back.
std::time_t LocalMoment(int year, int month, int day, int hour, int minute, int second) {
  std::tm local{};
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_hour = hour;
  local.tm_min = minute;
  local.tm_sec = second;
  local.tm_isdst = -1;
  return std::mktime(&local);
}

TEST(TimeFormat, NamesAndLogStamps) {
  const std::time_t evening = LocalMoment(2026, 12, 6, 18, 30, 5);
  const std::time_t morning = LocalMoment(2026, 3, 9, 6, 30, 5);
  const std::time_t midnight = LocalMoment(2026, 3, 9, 0, 5, 0);
  EXPECT_EQ(TimestampName(evening), "20261206183005");
  EXPECT_EQ(TimestampName(morning), "20260309063005");  // the two never share a name
  EXPECT_EQ(LogClock(evening), "06:30");
  EXPECT_EQ(LogClock(midnight), "12:05");
  EXPECT_EQ(TimestampName().size(), 14u);
}

}  // namespace
}  // namespace vantrel
