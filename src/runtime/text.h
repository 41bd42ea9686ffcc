#pragma once

// Texts are GBK byte strings (code page 936, or its superset GB18030 for characters outside
// GBK). A byte of 0x80 or more starts a two-byte character; positions and lengths count
// bytes and are 1-based; a failed search yields -1. Searches match only at character starts,
// so a match never begins on the second byte of a two-byte character. Every function here is
// pure and may be called from any thread.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel {

using Text = std::string;
using TextList = std::vector<Text>;

// Whether a search tells ASCII upper case from lower case.
enum class LetterCase { kMatch, kIgnore };
inline constexpr LetterCase kMatchCase = LetterCase::kMatch;
inline constexpr LetterCase kIgnoreCase = LetterCase::kIgnore;

// Inspection
int TextLength(std::string_view text);
int FindText(std::string_view text, std::string_view search, std::optional<int> start = {},
             LetterCase letterCase = kMatchCase);
// The last match lying wholly within the first (limit - 1) bytes; the whole text when the
// limit is omitted.
int FindTextBackward(std::string_view text, std::string_view search, std::optional<int> limit = {},
                     LetterCase letterCase = kMatchCase);
// The byte at a 1-based position as a signed 8-bit value; 0 past the end.
int CharCode(std::string_view text, int position = 1);
int CompareText(std::string_view a, std::string_view b);
int CompareTextCase(std::string_view a, std::string_view b, LetterCase letterCase);

// Extraction. These count bytes and may cut a two-byte character; callers cut at positions
// the searches return.
Text LeftText(std::string_view text, int count);
Text RightText(std::string_view text, int count);
Text MidText(std::string_view text, int start, int count);
// At most maxBytes bytes from the start, never cutting a two-byte character.
Text LeftCharacters(std::string_view text, std::size_t maxBytes);
// In both markers "#引号" (in GBK) stands for a double quote.
Text TextBetween(std::string_view text, std::string_view left, std::string_view right,
                 std::optional<int> start = {}, LetterCase letterCase = kMatchCase);
// position 0: first occurrence; > 0: first at or after it; -1: last; < -1: last that ends
// within the first (length - |position|) bytes.
Text TextBeforeMarker(std::string_view text, std::string_view marker, int position,
                      LetterCase letterCase = kMatchCase);

// Building
template <typename... Parts>
Text ConcatText(const Parts&... parts) {
  Text result;
  (result.append(parts), ...);
  return result;
}
Text ReplaceText(std::string_view text, std::string_view search, std::string_view replacement,
                 std::optional<int> start, std::optional<int> maximum, LetterCase letterCase);
inline Text ReplaceText(std::string_view text, std::string_view search,
                        std::string_view replacement, LetterCase letterCase) {
  return ReplaceText(text, search, replacement, {}, {}, letterCase);
}
TextList SplitText(std::string_view text, std::string_view separator = ",",
                   std::optional<int> maximum = {});
// Blanks are the ASCII space and the full-width space A1 A1; tabs and line breaks are not.
Text TrimBlanks(std::string_view text);
// Without leading and trailing ASCII spaces and tabs (the blanks of INI lines and HTTP
// header values).
std::string_view TrimSpacesAndTabs(std::string_view text);
// The value of a hexadecimal digit of either case; -1 for any other byte.
int HexDigitValue(char c);
// Appends the byte's two hexadecimal digits in that letter case ("%" escapes, "\x" escapes).
enum class HexLetters { kLower, kUpper };
void AppendHexByte(std::string& out, unsigned char byte, HexLetters letters);
Text ToUpperText(std::string_view text);
Text ToLowerText(std::string_view text);
Text SpaceText(int count);

// True when the byte starts a two-byte character.
inline bool IsLeadByte(unsigned char byte) {
  return byte >= 0x80;
}

}  // namespace vantrel
