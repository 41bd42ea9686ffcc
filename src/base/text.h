#pragma once

// Text inside the program is UTF-8 in std::string and std::string_view. These are the few
// operations it needs beyond the standard library's; ASCII bytes alone decide, so a
// multi-byte character is never split or folded. Pure functions, any thread.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel {

// The length of the well-formed UTF-8 character the bytes start with (no overlong forms,
// surrogates or values past U+10FFFF); 0 when they start none or are empty.
std::size_t Utf8SequenceLength(std::string_view bytes);

// Whether the bytes are well-formed UTF-8. Plain ASCII is.
bool IsUtf8(std::string_view bytes);

// The bytes with every ill-formed sequence replaced by U+FFFD, as a reader of UTF-8 text
// from outside (a playlist) takes them.
std::string ValidUtf8(std::string_view bytes);

// Without leading and trailing blanks: ASCII spaces, tabs, CRs and LFs, and the ideographic
// space U+3000, which a Chinese input method types for a space.
std::string_view Trim(std::string_view text);

// Whether the texts are equal when ASCII letters are folded to lower case.
bool EqualsIgnoringCase(std::string_view a, std::string_view b);
bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix);
bool ContainsIgnoringCase(std::string_view text, std::string_view part);

// The text with each control byte (below 0x20, and 0x7F) written as "\x0D", so a log line
// that quotes outside text shows where one stood and stays one line.
std::string ControlBytesEscaped(std::string_view text);

// ASCII letters folded to lower case; every other byte kept.
std::string ToLower(std::string_view text);

// The pieces between separators, as lines are counted: "a,,b" gives three, "a,b," two (a
// separator at the end ends the last piece) and "" none.
std::vector<std::string> Split(std::string_view text, std::string_view separator);

// Every occurrence of `search` (not empty) replaced, left to right.
std::string ReplaceAll(std::string_view text, std::string_view search,
                       std::string_view replacement);

// At most maxBytes bytes from the start, never cutting a UTF-8 character.
std::string_view Utf8Prefix(std::string_view text, std::size_t maxBytes);

// The text's decimal integer after leading blanks and an optional sign, read as far as its
// digits go ("12abc" is 12); 0 when there are none; held at the limits of int.
int ParseInteger(std::string_view text);
// The same for a decimal number with an optional fraction ("99.5").
double ParseNumber(std::string_view text);

template <typename... Parts>
std::string ConcatText(const Parts&... parts) {
  std::string result;
  (result.append(parts), ...);
  return result;
}

// The value of a hexadecimal digit of either case; -1 for any other byte.
int HexDigitValue(char c);
// "%41" and the like decoded, as URL parts are; a "%" not followed by two hex digits, and "+",
// stay as they are.
std::string PercentDecoded(std::string_view text);

// Appends the byte's two hexadecimal digits in that letter case ("%" escapes, "\x" escapes).
enum class HexLetters { kLower, kUpper };
void AppendHexByte(std::string& out, unsigned char byte, HexLetters letters);

}  // namespace vantrel
