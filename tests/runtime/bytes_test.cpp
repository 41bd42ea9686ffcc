/*
 * Checks the byte-string helpers and the integer helpers by expected results on small literal
 * inputs, including negative lengths, empty patterns and out-of-range shift counts.
 */
#include "runtime/bytes.h"

#include <gtest/gtest.h>

namespace vantrel {
namespace {

TEST(Bytes, MidZeroConcat) {
  const Bytes b{1, 2, 3, 4};
  // Positions count from 1, so start 2 with length 2 of {1,2,3,4} gives {2,3}. A length past the
  // end is clipped, while a start past the end or a negative length gives nothing.
  EXPECT_EQ(MidBytes(b, 2, 2), (Bytes{2, 3}));
  EXPECT_EQ(MidBytes(b, 0, 2), (Bytes{1, 2}));
  EXPECT_EQ(MidBytes(b, 3, 9), (Bytes{3, 4}));
  EXPECT_EQ(MidBytes(b, 5, 1), Bytes{});
  EXPECT_EQ(MidBytes(b, 1, -1), Bytes{});
  EXPECT_EQ(ZeroBytes(3), (Bytes{0, 0, 0}));
  EXPECT_EQ(ZeroBytes(-1), Bytes{});
  EXPECT_EQ(ConcatBytes(Bytes{1}, Bytes{}, Bytes{2, 0}), (Bytes{1, 2, 0}));
  EXPECT_EQ(BytesLength(b), 4);
  EXPECT_EQ(BytesLength({}), 0);
}

TEST(Bytes, ReplaceBytes) {
  const auto b = [](std::string_view s) { return Bytes(s.begin(), s.end()); };
  // The fourth argument is the 1-based position where the search starts and the fifth the number
  // of replacements, so "abab" searched from position 2 keeps its first "ab".
  EXPECT_EQ(ReplaceBytes(b("key.key\nseg.ts\nkey.key"), b("key.key"), b("key.m3u8"), 1, 1),
            b("key.m3u8\nseg.ts\nkey.key"));
  EXPECT_EQ(ReplaceBytes(b("aXaXa"), b("a"), b("bb")), b("bbXbbXbb"));
  EXPECT_EQ(ReplaceBytes(b("aaaa"), b("aa"), b("a")), b("aa"));  // no overlaps, no rescans
  EXPECT_EQ(ReplaceBytes(b("abab"), b("ab"), b("-"), 2), b("ab-"));
  EXPECT_EQ(ReplaceBytes(b("abc"), b("x"), b("y")), b("abc"));
  EXPECT_EQ(ReplaceBytes(b("abc"), b(""), b("y")), b("abc"));
  EXPECT_EQ(ReplaceBytes(Bytes{}, b("a"), b("y")), Bytes{});
  EXPECT_EQ(ReplaceBytes(b("abc"), b("b"), b("y"), 9), b("abc"));
  const Bytes withNul{'a', 0, 'b', 0};
  EXPECT_EQ(ReplaceBytes(withNul, Bytes{0}, b("-")), b("a-b-"));
}

TEST(Numbers, RemainderBitsShiftsColour) {
  EXPECT_DOUBLE_EQ(Remainder(7, 3), 1);
  // The remainder takes the sign of the dividend, as truncating division does.
  EXPECT_DOUBLE_EQ(Remainder(-7, 3), -1);
  EXPECT_DOUBLE_EQ(Remainder(7.5, 2), 1.5);
  EXPECT_EQ(BitAnd({0xF0, 0x3C}), 0x30);
  EXPECT_EQ(BitOr({1, 2, 8}), 11);
  // Shift counts are taken modulo 32, so 33 acts as 1 and 35 as 3 (8 >> 3 is 1). Right shifts keep
  // the sign.
  EXPECT_EQ(ShiftLeft(1, 33), 2);
  EXPECT_EQ(ShiftLeft(1, 31), -2147483647 - 1);
  EXPECT_EQ(ShiftRight(-8, 1), -4);
  EXPECT_EQ(ShiftRight(8, 35), 1);
  EXPECT_EQ(RgbColour(1, 2, 3), 1 + 2 * 256 + 3 * 65536);
}

TEST(NumbersDeathTest, RemainderByZeroStops) {
  EXPECT_DEATH(Remainder(1, 0), "");
}

}  // namespace
}  // namespace vantrel
