/*
 * Checks the runtime's text helpers on byte strings that mix ASCII with two-byte characters:
 * searching, comparing, extracting, splitting, replacing, trimming and case changes. Positions are
 * 1-based, and a miss is -1. Most groups run a table of named cases under SCOPED_TRACE. The rule
 * that recurs is that a match, fold or trim counts only at a character start, never at the second
 * byte of a two-byte character.
 */
#include "runtime/text.h"

#include <gtest/gtest.h>

#include <optional>

#include "runtime/encoding.h"

namespace vantrel {
namespace {

// Two-byte characters used to probe character boundaries: B0 A1 is "啊", A1 B0 is "“".
const Text kAh = "\xB0\xA1";
const Text kOpenQuote = "\xA1\xB0";
const Text kFullWidthSpace = "\xA1\xA1";

// One FindText row. An absent start uses the default, and expected is the 1-based position or -1.
struct FindCase {
  const char* name;
  Text text;
  Text search;
  std::optional<int> start;
  LetterCase letterCase;
  int expected;
};

TEST(FindText, Cases) {
  // Traced: kAh + kOpenQuote is B0 A1 A1 B0, so the bytes A1 A1 at position 2 look like the
  // full-width space but begin inside kAh, and the search misses. After a leading "x", kOpenQuote
  // starts at byte 4 and is found there. An empty search matches at the start unless the start
  // lies past the end or the text is empty.
  const FindCase cases[] = {
      {"first match", "abcabc", "c", {}, kMatchCase, 3},
      {"from start 4", "abcabc", "c", 4, kMatchCase, 6},
      {"start past last match", "abcabc", "c", 7, kMatchCase, -1},
      {"start below 1 counts as 1", "abcabc", "a", -5, kMatchCase, 1},
      {"empty search", "abc", "", {}, kMatchCase, 1},
      {"empty search, start past end", "abc", "", 4, kMatchCase, -1},
      {"empty text and search", "", "", {}, kMatchCase, -1},
      {"ignore case lower", "x-accept: 1", "Accept:", {}, kIgnoreCase, 3},
      {"ignore case upper", "ACCEPT:", "Accept:", {}, kIgnoreCase, 1},
      {"case matters by default", "ACCEPT:", "Accept:", {}, kMatchCase, -1},
      {"search longer than text", "ab", "abc", {}, kMatchCase, -1},
      {"across a character boundary", kAh + kOpenQuote, kFullWidthSpace, {}, kMatchCase, -1},
      {"two-byte character found", "x" + kAh + kOpenQuote, kOpenQuote, {}, kMatchCase, 4},
      // The second byte 0x41 ("A") of 81 41 is not a character start.
      {"ASCII second byte is skipped",
       "\x81"
       "Aa",
       "A",
       {},
       kMatchCase,
       -1},
      {"ASCII second byte, ignore case",
       "\x81"
       "Aa",
       "a",
       {},
       kIgnoreCase,
       3},
      {"lone lead byte at the end is compared", "ab\xB0", "\xB0", {}, kMatchCase, 3},
  };
  for (const FindCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FindText(c.text, c.search, c.start, c.letterCase), c.expected);
  }
}

// Without a limit the whole text is searched, and the last slash, at byte 4, is found.
TEST(FindTextBackward, LastMatchWithinLimit) {
  EXPECT_EQ(FindTextBackward("a/b/c.ts", "/"), 4);
  EXPECT_EQ(FindTextBackward("a/b/c.ts", "/", 4), 2);  // only "a/b" is searched
  EXPECT_EQ(FindTextBackward("a/b/c.ts", "/", 1), -1);
  EXPECT_EQ(FindTextBackward("abab", "ab", 4), 1);  // the second "ab" ends past the limit
  EXPECT_EQ(FindTextBackward("", "a"), -1);
}

TEST(CharCodeAndCompare, Cases) {
  // CharCode reads the byte at a 1-based position as a signed char, so 0xA1 gives 161 - 256 = -95.
  // A position past the end, or an empty text, gives 0.
  EXPECT_EQ(CharCode("\xA1\xB0"), -95);
  EXPECT_EQ(CharCode("abc", 2), 'b');
  EXPECT_EQ(CharCode("abc", 4), 0);
  EXPECT_EQ(CharCode("", 1), 0);
  EXPECT_LT(CompareText("a", "b"), 0);
  EXPECT_GT(CompareText("\xB0", "a"), 0);  // unsigned bytes
  EXPECT_EQ(CompareText("", ""), 0);
  EXPECT_LT(CompareText("", "a"), 0);
  // With kIgnoreCase only ASCII letters at character starts are folded.
  EXPECT_EQ(CompareTextCase("Config.INI", "config.ini", kIgnoreCase), 0);
  EXPECT_NE(CompareTextCase("Config.INI", "config.ini", kMatchCase), 0);
  // A second byte that looks like a letter is part of its character and is not folded.
  EXPECT_NE(CompareTextCase("\x81"
                            "A",
                            "\x81"
                            "a",
                            kIgnoreCase),
            0);
}

// LeftText, RightText and MidText count bytes and clamp a count that runs past the end. A zero or
// negative count, a start of 0 or a start past the end gives an empty text. MidText takes a
// 1-based start and then a length. LeftCharacters also counts bytes, but it stops before a
// two-byte character it would cut.
TEST(Extraction, LeftRightMid) {
  EXPECT_EQ(LeftText("abc", 2), "ab");
  EXPECT_EQ(LeftText("abc", 9), "abc");
  EXPECT_EQ(LeftText("abc", 0), "");
  EXPECT_EQ(LeftText("abc", -1), "");
  EXPECT_EQ(RightText("abc", 2), "bc");
  EXPECT_EQ(RightText("abc", 9), "abc");
  EXPECT_EQ(RightText("abc", -1), "");
  EXPECT_EQ(MidText("abc", 3, 5), "c");
  EXPECT_EQ(MidText("abc", 4, 1), "");
  EXPECT_EQ(MidText("abc", 0, 2), "");
  EXPECT_EQ(MidText("abc", 2, 0), "");
  EXPECT_EQ(MidText("abc", 2, 1), "b");
  EXPECT_EQ(LeftCharacters("ab" + kAh, 3), "ab");  // the two-byte character does not fit
  EXPECT_EQ(LeftCharacters("ab" + kAh, 4), "ab" + kAh);
  EXPECT_EQ(LeftCharacters("abc", 9), "abc");
}

// TextBetween returns what lies between the first marker and the next end marker after it. If
// either marker is missing, or nothing lies between them, the result is empty.
TEST(TextBetween, Cases) {
  const Text quote = FromUtf8("#引号");
  EXPECT_EQ(TextBetween("#EXT-X-KEY:METHOD=AES-128,URI=\"key.bin\"", "URI=" + quote, quote),
            "key.bin");
  EXPECT_EQ(TextBetween("ab", "a", "b"), "");
  EXPECT_EQ(TextBetween("a-x-b", "a", "c"), "");
  EXPECT_EQ(TextBetween("a-x-b", "c", "b"), "");
  // The fourth argument is a 1-based start. Searching from 3, the first "[" found is the second
  // one, so "2" comes back.
  EXPECT_EQ(TextBetween("[1][2]", "[", "]", 3), "2");
  // Ignoring case applies to both markers.
  EXPECT_EQ(TextBetween("<A>x</a>", "<a>", "</A>", {}, kIgnoreCase), "x");
}

// The third argument picks the marker: 0 gives the text before the first one and -1 the text
// before the last. A marker at the very start, or no marker at all, gives an empty text.
TEST(TextBeforeMarker, Cases) {
  EXPECT_EQ(TextBeforeMarker("a/b/c.ts", "/", -1), "a/b");
  EXPECT_EQ(TextBeforeMarker("a/b/c.ts", "/", 0), "a");
  EXPECT_EQ(TextBeforeMarker("a/b/c.ts", "x", 0), "");
  EXPECT_EQ(TextBeforeMarker("a/b/c.ts", "/", 3), "a/b");
  EXPECT_EQ(TextBeforeMarker("/abc", "/", 0), "");
  // -5: the last "/" ending within the first 3 bytes ("a/b").
  EXPECT_EQ(TextBeforeMarker("a/b/c.ts", "/", -5), "a");
}

// ReplaceText takes an optional start and count, then the letter case. The overload without them
// is used further down.
TEST(ReplaceText, Cases) {
  EXPECT_EQ(ReplaceText("aXbx", "x", "-", {}, {}, kIgnoreCase), "a-b-");
  EXPECT_EQ(ReplaceText("aXbx", "x", "-", {}, {}, kMatchCase), "aXb-");
  // From byte 2, at most two replacements are made, so the first and last x stay.
  EXPECT_EQ(ReplaceText("xxxx", "x", "y", 2, 2, kMatchCase), "xyyx");
  EXPECT_EQ(ReplaceText("aaaa", "aa", "a", kMatchCase), "aa");  // never rescanned
  EXPECT_EQ(ReplaceText("abc", "", "z", kMatchCase), "abc");
  EXPECT_EQ(ReplaceText("", "a", "z", kMatchCase), "");
  // A start past the end, or a count of zero, leaves the text as it is.
  EXPECT_EQ(ReplaceText("abc", "b", "z", 4, {}, kMatchCase), "abc");
  EXPECT_EQ(ReplaceText("abc", "b", "z", {}, 0, kMatchCase), "abc");
  // A match straddling two characters is not replaced.
  EXPECT_EQ(ReplaceText(kAh + kOpenQuote, kFullWidthSpace, "!", kMatchCase), kAh + kOpenQuote);
}

TEST(SplitText, Cases) {
  struct Case {
    const char* name;
    Text text;
    Text separator;
    std::optional<int> maximum;
    TextList expected;
  };
  // A trailing separator leaves no empty last piece, but a leading one gives an empty first piece.
  // An empty text yields no pieces and an empty separator yields the whole text. The maximum caps
  // how many pieces come back, and 0 gives none.
  const Case cases[] = {
      {"adjacent separators", "a,,b", ",", {}, {"a", "", "b"}},
      {"trailing separator", "a,b,", ",", {}, {"a", "b"}},
      {"leading separator", ",a", ",", {}, {"", "a"}},
      {"empty text", "", ",", {}, {}},
      {"empty separator", "x", "", {}, {"x"}},
      {"maximum", "a,b,c", ",", 2, {"a", "b"}},
      {"zero maximum", "a,b", ",", 0, {}},
      {"line breaks", "#EXTM3U\r\nseg.ts\r\n", "\r\n", {}, {"#EXTM3U", "seg.ts"}},
      {"separator is not split inside a character",
       kAh + kOpenQuote,
       kFullWidthSpace,
       {},
       {kAh + kOpenQuote}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SplitText(c.text, c.separator, c.maximum), c.expected);
  }
}

TEST(TrimAndCase, Cases) {
  // TrimBlanks removes ASCII spaces and full-width space characters from both ends, but not tabs,
  // carriage returns or line feeds.
  EXPECT_EQ(TrimBlanks(kFullWidthSpace + " ab " + kFullWidthSpace), "ab");
  EXPECT_EQ(TrimBlanks("\tab\r\n"), "\tab\r\n");
  EXPECT_EQ(TrimBlanks("   "), "");
  // A1 A1 straddling two characters (B0 A1, A1 B0) is not a blank.
  EXPECT_EQ(TrimBlanks(kAh + " "), kAh);
  // Here A1 A1 starts at byte 3, a character boundary, so it is a full-width space and is trimmed.
  EXPECT_EQ(TrimBlanks("\xB0\xA1\xA1\xA1"), "\xB0\xA1");
  // ToUpperText and ToLowerText change ASCII letters only at character starts, so the letter after
  // 0x81 keeps its case.
  EXPECT_EQ(ToUpperText("ab\x81"
                        "ac"),
            "AB\x81"
            "aC");
  EXPECT_EQ(ToLowerText("AB\x81"
                        "AC"),
            "ab\x81"
            "Ac");
  EXPECT_EQ(SpaceText(3), "   ");
  EXPECT_EQ(SpaceText(0), "");
  // ConcatText accepts a mix of Text, literals and string_view.
  EXPECT_EQ(ConcatText(Text("a"), "b", std::string_view("c")), "abc");
}

}  // namespace
}  // namespace vantrel
