// The speed over the last seconds and the time left, over scripted sequences of what arrived.

#include "download/transfer_meter.h"

#include <gtest/gtest.h>

namespace vantrel {
namespace {

TEST(SpeedMeter, MeasuresTheLastSecondsNotTheWholeDownload) {
  SpeedMeter meter;
  EXPECT_EQ(meter.BytesPerSecond(), 0);
  meter.Sample(0, 0);
  EXPECT_EQ(meter.BytesPerSecond(), 0);
  // 1 MB a second for ten seconds, then a stall: within the window the speed falls to 0.
  for (int second = 1; second <= 10; ++second) {
    meter.Sample(second, second * 1'000'000LL);
  }
  EXPECT_DOUBLE_EQ(meter.BytesPerSecond(), 1'000'000);
  for (int second = 11; second <= 16; ++second) {
    meter.Sample(second, 10'000'000);
  }
  EXPECT_DOUBLE_EQ(meter.BytesPerSecond(), 0);
  // A count that goes down is a new download: the meter starts again.
  meter.Sample(17, 100);
  EXPECT_EQ(meter.BytesPerSecond(), 0);
  meter.Sample(18, 2100);
  EXPECT_DOUBLE_EQ(meter.BytesPerSecond(), 2000);
}

TEST(SecondsLeft, FromTheDurationFirstThenFromTheMeanSegment) {
  struct Case {
    const char* what;
    ProgressInputs inputs;
    std::optional<double> left;
  };
  const Case cases[] = {
      {"no speed yet", {1000, 1, 10, 6, 60, 0}, std::nullopt},
      {"nothing stored", {0, 0, 10, 0, 60, 500}, std::nullopt},
      // 1000 bytes hold 6 of 60 s: 10000 in all, 9000 left at 500 B/s.
      {"by duration", {1000, 1, 10, 6, 60, 500}, 18},
      {"no duration known", {1000, 1, 10, 0, 0, 500}, std::nullopt},
      // 3 segments of 1000 on average, 10 segments: 7000 left at 1000 B/s.
      {"by mean size", {3000, 3, 10, 3, 100, 1000}, 7},
      {"all stored", {10000, 10, 10, 60, 60, 1000}, 0},
      // The estimate can fall below what is stored (segments larger than the mean): never
      // a negative time.
      {"over the estimate", {9000, 3, 3, 60, 60, 1000}, 0},
  };
  for (const Case& c : cases) {
    const std::optional<double> left = SecondsLeft(c.inputs);
    ASSERT_EQ(left.has_value(), c.left.has_value()) << c.what;
    if (left) {
      EXPECT_DOUBLE_EQ(*left, *c.left) << c.what;
    }
  }
}

TEST(PercentOf, WholeAndNeverPastAHundred) {
  EXPECT_EQ(PercentOf(0, 0), 0);
  EXPECT_EQ(PercentOf(1, 3), 33);
  EXPECT_EQ(PercentOf(3, 3), 100);
  EXPECT_EQ(PercentOf(4, 3), 100);
  EXPECT_EQ(PercentOf(-1, 3), 0);
}

}  // namespace
}  // namespace vantrel
