/*
 * Checks conversions between values and text, numbers and bytes, and printf-style formatting.
 * Texts with non-ASCII characters are built with FromUtf8 and compared after ToUtf8, because Text
 * holds the GBK form.
 */
#include "runtime/convert.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "runtime/encoding.h"

namespace vantrel {
namespace {

TEST(ToText, EveryKind) {
  EXPECT_EQ(ToText(std::int32_t{-42}), "-42");
  EXPECT_EQ(ToText(std::int16_t{-7}), "-7");
  EXPECT_EQ(ToText(std::uint8_t{200}), "200");
  EXPECT_EQ(ToText(std::int64_t{9000000000}), "9000000000");
  EXPECT_EQ(ToText(1.5f), "1.5");
  EXPECT_EQ(ToText(0.1f), "0.1");
  // One third is expected with thirteen digits after the point.
  EXPECT_EQ(ToText(1.0 / 3.0), "0.3333333333333");
  EXPECT_EQ(ToText(true), FromUtf8("真"));
  EXPECT_EQ(ToText(false), FromUtf8("假"));
  // Bytes read as text stop at the first zero byte, so the 0x43 after it is dropped.
  EXPECT_EQ(ToText(Bytes{0x41, 0x42, 0x00, 0x43}), "AB");
  EXPECT_EQ(ToText(Bytes{0x41, 0x42}), "AB");
  EXPECT_EQ(ToText("plain"), "plain");
}

TEST(ToText, DateTimeDropsTrailingZeroParts) {
  struct Case {
    DateTime value;
    const char* expected;
  };
  // A time part is dropped only while every part after it is zero. So 7:00:09 keeps the zero
  // minutes because seconds follow, and 0:01 keeps the zero hour.
  const Case cases[] = {
      {{2024, 3, 5, 0, 0, 0}, "2024年3月5日"},
      {{2024, 3, 5, 7, 0, 9}, "2024年3月5日7时0分9秒"},
      {{2024, 3, 5, 7, 30, 0}, "2024年3月5日7时30分"},
      {{2024, 3, 5, 7, 0, 0}, "2024年3月5日7时"},
      {{2024, 3, 5, 0, 1, 0}, "2024年3月5日0时1分"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(ToUtf8(ToText(c.value)), c.expected);
  }
}

TEST(ToHalfWidth, Cases) {
  EXPECT_EQ(ToHalfWidth(FromUtf8("１２ＡＢ！～")), "12AB!~");
  EXPECT_EQ(ToHalfWidth(FromUtf8("　")), " ");
  EXPECT_EQ(ToHalfWidth("\xA1\xAB"), "~");
  EXPECT_EQ(ToHalfWidth("\xA1\xEE\xA1\xEF"), "**");
  EXPECT_EQ(ToHalfWidth(FromUtf8("中")), FromUtf8("中"));
  EXPECT_EQ(ToHalfWidth("ab\xB0"), "ab");  // a lone lead byte at the end is dropped
}

TEST(ToInteger, Cases) {
  struct Case {
    const char* name;
    Text text;
    std::int32_t expected;
  };
  // Parsing skips leading blanks, takes one sign, then digits (full-width ones included), and
  // stops at the first other character. Results beyond the int32 range saturate at its limits.
  const Case cases[] = {
      {"full-width digits", FromUtf8("１２"), 12},
      {"trailing letters", "12abc", 12},
      {"no digits", "abc", 0},
      {"empty", "", 0},
      {"leading white space and sign", " \t-34", -34},
      {"plus sign", "+5", 5},
      {"full-width minus", FromUtf8("－８"), -8},
      {"full-width space first", FromUtf8("　７"), 7},
      {"overflow saturates", "99999999999", 2147483647},
      {"underflow saturates", "-99999999999", -2147483647 - 1},
      {"sign alone", "-", 0},
      {"fraction is cut", "3.9", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ToInteger(c.text), c.expected);
  }
  EXPECT_EQ(ToInteger(3.9), 3);
  EXPECT_EQ(ToInteger(-3.9), -3);
  EXPECT_EQ(ToInteger(true), 1);
  EXPECT_EQ(ToInteger(false), 0);
  EXPECT_EQ(ToInteger(7), 7);
}

TEST(ToNumber, Cases) {
  EXPECT_DOUBLE_EQ(ToNumber("1.5e3x"), 1500.0);
  EXPECT_DOUBLE_EQ(ToNumber("  -0.25"), -0.25);
  EXPECT_DOUBLE_EQ(ToNumber(FromUtf8("３．５")), 3.5);
  EXPECT_DOUBLE_EQ(ToNumber("abc"), 0.0);
  EXPECT_DOUBLE_EQ(ToNumber(".5"), 0.5);
  EXPECT_DOUBLE_EQ(ToNumber("0x10"), 0.0);  // decimal only
  EXPECT_DOUBLE_EQ(ToNumber(2), 2.0);
}

TEST(ToBytes, LittleEndianInTheValuesWidth) {
  EXPECT_EQ(ToBytes("AB"), (Bytes{0x41, 0x42}));
  EXPECT_EQ(ToBytes(std::int32_t{0x01020304}), (Bytes{4, 3, 2, 1}));
  EXPECT_EQ(ToBytes(std::int16_t{0x0102}), (Bytes{2, 1}));
  EXPECT_EQ(ToBytes(std::uint8_t{9}), (Bytes{9}));
  EXPECT_EQ(ToBytes(std::int64_t{1}).size(), 8u);
  EXPECT_EQ(ToBytes(1.0f).size(), 4u);
  // A DateTime converts as a count of days since 1899-12-30, so noon of that day is 0.5 and
  // 1900-01-01 is 2.0.
  EXPECT_EQ(ToBytes(DateTime{1899, 12, 30, 12, 0, 0}), ToBytes(0.5));
  EXPECT_EQ(ToBytes(DateTime{1900, 1, 1, 0, 0, 0}), ToBytes(2.0));
}

TEST(ReadBytesValue, TextUpToNul) {
  const Bytes bytes{'a', 'b', 0, 'c'};
  EXPECT_EQ(ReadBytesValue(bytes, BytesValueKind::kText), "ab");
  // The offset is 1-based, so 4 starts at 'c', and 9 is past the end and gives "".
  EXPECT_EQ(ReadBytesValue(bytes, BytesValueKind::kText, 4), "c");
  EXPECT_EQ(ReadBytesValue(bytes, BytesValueKind::kText, 9), "");
}

TEST(FormatText, Conversions) {
  const Text status = FromUtf8("总任务:%d，正下载:%d，剩余:%d");
  EXPECT_EQ(ToUtf8(FormatText(status, 10, 3, 7)), "总任务:10，正下载:3，剩余:7");
  EXPECT_EQ(FormatText("%s-%05.1f-%x-%%", "a", 2.25, 255), "a-002.2-ff-%");
  EXPECT_EQ(FormatText("%.2f", 1.5f), "1.50");
  EXPECT_EQ(FormatText("%-4s|%*d", "ab", 3, 7), "ab  |  7");
  EXPECT_EQ(FormatText("%ld", 5), "5");
  // A missing argument prints as empty. A value of the wrong kind for %d or %s makes the whole
  // result "". %n is copied as text, not acted on.
  EXPECT_EQ(FormatText("%d %s", 1), "1 ");  // a missing value reads as empty
  EXPECT_EQ(FormatText("%d", std::int64_t{1}), "");
  EXPECT_EQ(FormatText("%s", DateTime{}), "");
  EXPECT_EQ(FormatText("%s", Bytes{'a'}), "");
  EXPECT_EQ(FormatText("%n%d", 4), "%n4");
  EXPECT_EQ(FormatText("50%"), "50%");
}

}  // namespace
}  // namespace vantrel
