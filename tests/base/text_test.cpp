#include "base/text.h"

#include <gtest/gtest.h>

namespace vantrel {
namespace {

TEST(Trim, BlanksAtBothEnds) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"  a b  ", "a b"},
      {"\t地址\t", "地址"},
      {"\u3000全角\u3000 ", "全角"},  // the ideographic space a Chinese input method types
      {"a\r\n", "a"},
      {"   ", ""},
      {"", ""},
  };
  for (const auto& [text, trimmed] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(Trim(text), trimmed);
  }
}

TEST(IgnoringCase, AsciiLettersFoldOthersCompareExactly) {
  EXPECT_TRUE(EqualsIgnoringCase("Content-Type", "content-type"));
  EXPECT_FALSE(EqualsIgnoringCase("abc", "abcd"));
  EXPECT_TRUE(EqualsIgnoringCase("真", "真"));
  EXPECT_FALSE(EqualsIgnoringCase("Ä", "ä"));  // only ASCII folds
  EXPECT_TRUE(StartsWithIgnoringCase("SOCKS5://host", "socks5://"));
  EXPECT_FALSE(StartsWithIgnoringCase("so", "socks5://"));
  EXPECT_TRUE(ContainsIgnoringCase("a #EXT-X-KEY:x", "#ext-x-key"));
  EXPECT_FALSE(ContainsIgnoringCase("#EXT-X-KE", "#ext-x-key"));
  EXPECT_EQ(ToLower("HTTP://例子.COM"), "http://例子.com");
}

TEST(Split, KeepsEmptyPieces) {
  using Pieces = std::vector<std::string>;
  EXPECT_EQ(Split("a,,b", ","), (Pieces{"a", "", "b"}));
  EXPECT_EQ(Split("", ","), (Pieces{}));
  EXPECT_EQ(Split("a\r\nb\r\n", "\r\n"), (Pieces{"a", "b"}));
  EXPECT_EQ(Split("a\t\tb\t", "\t"), (Pieces{"a", "", "b"}));
  EXPECT_EQ(Split("甲|乙", "|"), (Pieces{"甲", "乙"}));
  EXPECT_EQ(ReplaceAll("a\"b\"", "\"", "#引号"), "a#引号b#引号");
  EXPECT_EQ(ReplaceAll("aaa", "aa", "b"), "ba");
}

TEST(Utf8Prefix, NeverCutsACharacter) {
  EXPECT_EQ(Utf8Prefix("abc", 5), "abc");
  EXPECT_EQ(Utf8Prefix("a视频", 3), "a");  // 视 takes three bytes
  EXPECT_EQ(Utf8Prefix("a视频", 4), "a视");
  EXPECT_EQ(Utf8Prefix("视频", 0), "");
}

TEST(ParseInteger, AsPeopleTypeNumbers) {
  const std::pair<std::string_view, int> cases[] = {
      {"16", 16},
      {" 16 ", 16},
      {"-3", -3},
      {"+7", 7},
      {"12abc", 12},
      {"abc", 0},
      {"", 0},
      {"１６", 16},
      {"－２", -2},
      {"99999999999", 2147483647},
      {"-99999999999", -2147483647 - 1},
  };
  for (const auto& [text, value] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(ParseInteger(text), value);
  }
  EXPECT_EQ(ParseNumber(" 99.5"), 99.5);
  EXPECT_EQ(ParseNumber("１５０"), 150.0);
  EXPECT_EQ(ParseNumber("x"), 0.0);
}

TEST(Utf8, WellFormedAsRfc3629Says) {
  const std::pair<std::string, bool> cases[] = {
      {"", true},
      {"plain", true},
      {"\xE6\x97\xA5", true},       // 日
      {"\xF0\x9F\x98\x80", true},   // U+1F600
      {"\xC0\xAF", false},          // overlong "/"
      {"\xE0\x80\xAF", false},      // overlong
      {"\xED\xA0\x80", false},      // a surrogate
      {"\xF4\x90\x80\x80", false},  // past U+10FFFF
      {"\xE6\x97", false},          // cut short
      {"\xB0\xA1", false},          // GBK 啊
  };
  for (const auto& [bytes, wellFormed] : cases) {
    SCOPED_TRACE(bytes);
    EXPECT_EQ(IsUtf8(bytes), wellFormed);
    EXPECT_EQ(ValidUtf8(bytes) == bytes, wellFormed);
    EXPECT_TRUE(IsUtf8(ValidUtf8(bytes)));
  }
}

// One U+FFFD per maximal ill-formed subpart, as the Unicode standard (chapter 3, "U+FFFD
// Substitution of Maximal Subparts") gives in its own example.
TEST(Utf8, ReplacesEachMaximalSubpartOnce) {
  EXPECT_EQ(ValidUtf8("\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64"),
            "a\uFFFD\uFFFD\uFFFDb\uFFFDc\uFFFD\uFFFDd");
  EXPECT_EQ(ValidUtf8("\xE6\x97"), "\uFFFD");
  EXPECT_EQ(ValidUtf8("\xED\xA0\x80"), "\uFFFD\uFFFD\uFFFD");
}

}  // namespace
}  // namespace vantrel
