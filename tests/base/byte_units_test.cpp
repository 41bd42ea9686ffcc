/*
 * Checks byte, speed and clock formatting against fixed texts.
 */
#include "base/byte_units.h"

#include <gtest/gtest.h>

#include <limits>

namespace vantrel {
namespace {

TEST(ByteUnits, SizesSpeedsAndClocksAsPeopleReadThem) {
  // Sizes from 1 KB up keep three significant digits: 1536/1024 gives 1.50 KB and 10240 gives 10.0
  // KB. Negatives read 0 B, and TB is the largest unit, so 2^63 bytes read 8388608 TB.
  const std::pair<std::int64_t, const char*> sizes[] = {
      {-5, "0 B"},
      {0, "0 B"},
      {1023, "1023 B"},
      {1024, "1.00 KB"},
      {1536, "1.50 KB"},
      {10 * 1024, "10.0 KB"},
      {812 * 1024, "812 KB"},
      {1024 * 1024, "1.00 MB"},
      {23LL * 1024 * 1024 + 419430, "23.4 MB"},
      {1342177280, "1.25 GB"},
      {std::numeric_limits<std::int64_t>::max(), "8388608 TB"},
  };
  for (const auto& [bytes, text] : sizes) {
    EXPECT_EQ(FormatBytes(bytes), text) << bytes;
  }
  EXPECT_EQ(FormatSpeed(2.1 * 1024 * 1024), "2.10 MB/s");
  EXPECT_EQ(FormatSpeed(-1), "0 B/s");
  EXPECT_EQ(FormatSpeed(std::numeric_limits<double>::quiet_NaN()), "0 B/s");
  // A part second counts as a whole one, and hours do not wrap.
  const std::pair<double, const char*> clocks[] = {
      {-3, "0:00:00"}, {0, "0:00:00"},    {0.2, "0:00:01"},          {59, "0:00:59"},
      {61, "0:01:01"}, {3723, "1:02:03"}, {100 * 3600, "100:00:00"},
  };
  for (const auto& [seconds, text] : clocks) {
    EXPECT_EQ(FormatClock(seconds), text) << seconds;
  }
}

}  // namespace
}  // namespace vantrel
