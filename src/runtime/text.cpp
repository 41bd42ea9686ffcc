/*
 * Byte-level text routines over GBK, where a byte that IsLeadByte accepts starts a two-byte
 * character. Positions taken and returned are 1-based byte offsets, and -1 means not found.
 * ScanMatches walks character starts and hands each match of MatchesAt to a visitor; FindText,
 * FindTextBackward and SplitText differ only in what their visitor keeps and when it stops.
 * ReplaceText walks the same way itself. Lengths and cuts count bytes, while LeftCharacters,
 * TrimBlanks and the case mappers keep two-byte characters whole.
 */
#include "runtime/text.h"

#include <algorithm>

namespace vantrel {
namespace {

// TextBetween replaces every occurrence of this text in its markers by a double quote before
// searching.
constexpr std::string_view kQuotePlaceholder = "#\xD2\xFD\xBA\xC5";  // "#引号"
// Counted as one blank by TrimBlanks, like a space.
constexpr std::string_view kFullWidthSpace = "\xA1\xA1";

unsigned char Byte(std::string_view text, std::size_t index) {
  return static_cast<unsigned char>(text[index]);
}

char LowerAscii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
char UpperAscii(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// Width of the character starting at index: 2 for a lead byte, else 1.
std::size_t CharWidth(std::string_view text, std::size_t index) {
  return IsLeadByte(Byte(text, index)) ? 2 : 1;
}

// Compares search with the bytes of text at offset. Both are at character starts, so the
// characters line up: ASCII letters of one-byte characters are folded when asked, the two
// bytes of a two-byte character always compare exactly.
bool MatchesAt(std::string_view text, std::size_t offset, std::string_view search,
               LetterCase letterCase) {
  // Callers guarantee offset + search.size() <= text.size(), so neither branch reads past the
  // text.
  if (letterCase == kMatchCase) {
    return text.compare(offset, search.size(), search) == 0;
  }
  for (std::size_t j = 0; j < search.size();) {
    if (IsLeadByte(Byte(search, j))) {
      // The second byte is compared before the lead; a lead byte that ends search is compared
      // alone, without its partner.
      if (j + 1 < search.size() && text[offset + j + 1] != search[j + 1]) {
        return false;
      }
      if (text[offset + j] != search[j]) {
        return false;
      }
      j += 2;
    } else {
      if (LowerAscii(text[offset + j]) != LowerAscii(search[j])) {
        return false;
      }
      ++j;
    }
  }
  return true;
}

// Calls visit(offset) for each character start in [from, end of text) where at least
// search.size() bytes remain and search matches; stops when visit returns false.
template <typename Visit>
void ScanMatches(std::string_view text, std::size_t from, std::string_view search,
                 LetterCase letterCase, Visit visit) {
  std::size_t i = from;
  while (i + search.size() <= text.size()) {
    if (MatchesAt(text, i, search, letterCase) && !visit(i)) {
      return;
    }
    if (IsLeadByte(Byte(text, i))) {
      if (i + 1 >= text.size()) {
        return;
      }
      i += 2;
    } else {
      ++i;
    }
  }
}

Text ReplaceQuotePlaceholder(std::string_view marker) {
  return ReplaceText(marker, kQuotePlaceholder, "\"", {}, {}, kMatchCase);
}

}  // namespace

// Counts bytes, so a two-byte character adds 2.
int TextLength(std::string_view text) {
  return static_cast<int>(text.size());
}

int FindText(std::string_view text, std::string_view search, std::optional<int> start,
             LetterCase letterCase) {
  // A start of 1 or less, or none, scans from the first byte; FindText("abcabc", "c", 4) starts at
  // offset 3 and returns 6.
  const std::size_t from = (start && *start > 1) ? static_cast<std::size_t>(*start - 1) : 0;
  if (from >= text.size()) {
    return -1;
  }
  if (search.empty()) {
    return 1;
  }
  int found = -1;
  ScanMatches(text, from, search, letterCase, [&](std::size_t offset) {
    found = static_cast<int>(offset) + 1;
    return false;
  });
  return found;
}

int FindTextBackward(std::string_view text, std::string_view search, std::optional<int> limit,
                     LetterCase letterCase) {
  // A limit L keeps only the first L-1 bytes, so a match must end before position L: "a.b.c" with
  // limit 4 searches "a.b" and finds 2.
  std::string_view range = text;
  if (limit) {
    range = *limit <= 1 ? std::string_view{}
                        : text.substr(0, std::min<std::size_t>(*limit - 1, text.size()));
  }
  if (range.empty()) {
    return -1;
  }
  if (search.empty()) {
    return 1;
  }
  int found = -1;
  ScanMatches(range, 0, search, letterCase, [&](std::size_t offset) {
    found = static_cast<int>(offset) + 1;
    // Keeps scanning so the last match wins; matches may overlap, so "aa" in "aaa" gives 2.
    return true;
  });
  return found;
}

int CharCode(std::string_view text, int position) {
  if (position < 1 || static_cast<std::size_t>(position) > text.size()) {
    return 0;
  }
  // signed char makes bytes from 0x80 upward negative, so 0xD5 gives -43.
  return static_cast<signed char>(text[position - 1]);
}

int CompareText(std::string_view a, std::string_view b) {
  // std::string_view compares bytes as unsigned values, so two-byte characters sort after ASCII.
  const int order = a.compare(b);
  return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

int CompareTextCase(std::string_view a, std::string_view b, LetterCase letterCase) {
  if (letterCase == kMatchCase) {
    return CompareText(a, b);
  }
  std::size_t i = 0;
  while (i < a.size() && i < b.size()) {
    // The width comes from a alone and only one-byte characters are folded; when either text ends
    // inside a character, the length comparison below decides.
    const std::size_t width = CharWidth(a, i);
    for (std::size_t k = 0; k < width; ++k) {
      if (i + k >= a.size() || i + k >= b.size()) {
        break;
      }
      const auto x = static_cast<unsigned char>(width == 1 ? LowerAscii(a[i + k]) : a[i + k]);
      const auto y = static_cast<unsigned char>(width == 1 ? LowerAscii(b[i + k]) : b[i + k]);
      if (x != y) {
        return x < y ? -1 : 1;
      }
    }
    i += width;
  }
  if (a.size() == b.size()) {
    return 0;
  }
  return a.size() < b.size() ? -1 : 1;
}

Text LeftText(std::string_view text, int count) {
  if (count <= 0) {
    return {};
  }
  // substr clamps, so a count past the end gives the whole text; the cut can split a two-byte
  // character.
  return Text(text.substr(0, static_cast<std::size_t>(count)));
}

Text RightText(std::string_view text, int count) {
  if (count <= 0) {
    return {};
  }
  const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(count), text.size());
  return Text(text.substr(text.size() - n));
}

Text MidText(std::string_view text, int start, int count) {
  if (start < 1 || static_cast<std::size_t>(start) > text.size() || count <= 0) {
    return {};
  }
  return Text(text.substr(static_cast<std::size_t>(start - 1), static_cast<std::size_t>(count)));
}

Text LeftCharacters(std::string_view text, std::size_t maxBytes) {
  std::size_t end = 0;
  while (end < text.size()) {
    const std::size_t width = CharWidth(text, end);
    if (end + width > maxBytes) {
      break;
    }
    end += width;
  }
  // A lead byte as the last byte can push end one past the size, hence the clamp; "a" followed by
  // a two-byte character with maxBytes 2 gives "a".
  return Text(text.substr(0, std::min(end, text.size())));
}

Text TextBetween(std::string_view text, std::string_view left, std::string_view right,
                 std::optional<int> start, LetterCase letterCase) {
  const Text leftMarker = ReplaceQuotePlaceholder(left);
  const Text rightMarker = ReplaceQuotePlaceholder(right);
  const int p = FindText(text, leftMarker, start, letterCase);
  if (p == -1) {
    return {};
  }
  // The right marker is searched from just after the left one: "x[ab]y" with "[" and "]" gives p
  // 2, afterLeft 3, q 5 and "ab"; adjacent markers give "".
  const int afterLeft = p + TextLength(leftMarker);
  const int q = FindText(text, rightMarker, afterLeft, letterCase);
  if (q == -1) {
    return {};
  }
  return MidText(text, afterLeft, q - afterLeft);
}

Text TextBeforeMarker(std::string_view text, std::string_view marker, int position,
                      LetterCase letterCase) {
  int p = -1;
  // 0 and 1 both find the first match, a larger position finds the first match from there, and -1
  // finds the last match.
  if (position == 0) {
    p = FindText(text, marker, 1, letterCase);
  } else if (position > 0) {
    p = FindText(text, marker, position, letterCase);
  } else if (position == -1) {
    p = FindTextBackward(text, marker, {}, letterCase);
  } else {
    // Below -1 the match must end before byte length + position + 1, so length 10 with position -3
    // searches the first 7 bytes.
    p = FindTextBackward(text, marker, TextLength(text) + position + 1, letterCase);
  }
  if (p == -1) {
    return {};
  }
  return LeftText(text, p - 1);
}

Text ReplaceText(std::string_view text, std::string_view search, std::string_view replacement,
                 std::optional<int> start, std::optional<int> maximum, LetterCase letterCase) {
  const std::size_t from = (start && *start > 1) ? static_cast<std::size_t>(*start - 1) : 0;
  if (text.empty() || search.empty() || from >= text.size() || (maximum && *maximum == 0)) {
    return Text(text);
  }
  Text result(text.substr(0, from));
  result.reserve(text.size());
  int replaced = 0;
  std::size_t i = from;
  while (i < text.size()) {
    // No maximum, or a negative one, replaces every match; matches never overlap because i jumps
    // past each one.
    const bool mayReplace = !maximum || *maximum < 0 || replaced < *maximum;
    if (mayReplace && i + search.size() <= text.size() && MatchesAt(text, i, search, letterCase)) {
      result.append(replacement);
      i += search.size();
      ++replaced;
      continue;
    }
    // Unmatched bytes are copied a whole character at a time, clamped for a lead byte at the end.
    const std::size_t width = std::min(CharWidth(text, i), text.size() - i);
    result.append(text.substr(i, width));
    i += width;
  }
  return result;
}

TextList SplitText(std::string_view text, std::string_view separator, std::optional<int> maximum) {
  if (text.empty() || (maximum && *maximum <= 0)) {
    return {};
  }
  if (separator.empty()) {
    return {Text(text)};
  }
  // Without a maximum, text.size() + 1 is a bound no split reaches.
  const std::size_t limit = maximum ? static_cast<std::size_t>(*maximum) : text.size() + 1;
  TextList parts;
  std::size_t pieceStart = 0;
  ScanMatches(text, 0, separator, kMatchCase, [&](std::size_t offset) {
    // Overlapping matches are skipped, so "aaa" split on "aa" gives "" and "a".
    if (offset < pieceStart) {
      return true;  // overlaps the previous separator
    }
    parts.emplace_back(text.substr(pieceStart, offset - pieceStart));
    pieceStart = offset + separator.size();
    return parts.size() < limit;
  });
  // A separator at the very end adds no empty last part, and once the maximum is reached the rest
  // is dropped: "a,b,c" with maximum 2 gives "a" and "b".
  if (parts.size() < limit && pieceStart < text.size()) {
    parts.emplace_back(text.substr(pieceStart));
  }
  return parts;
}

Text TrimBlanks(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    if (text[begin] == ' ') {
      ++begin;
    } else if (text.substr(begin, 2) == kFullWidthSpace) {
      begin += 2;
    } else {
      break;
    }
  }
  // The right end is cut at the first blank of the trailing run found by a scan over character
  // starts, so a second byte A1 of a two-byte character is never taken for half a blank.
  std::size_t end = begin;
  // runStart marks where the current run of blanks began and resets at every other character;
  // text.size() means no run is open.
  std::size_t runStart = text.size();
  for (std::size_t i = begin; i < text.size();) {
    const bool blank = text[i] == ' ' || text.substr(i, 2) == kFullWidthSpace;
    const std::size_t width = std::min(CharWidth(text, i), text.size() - i);
    if (blank) {
      if (runStart == text.size()) {
        runStart = i;
      }
    } else {
      runStart = text.size();
    }
    i += width;
    end = i;
  }
  if (runStart < end) {
    end = runStart;
  }
  return Text(text.substr(begin, end - begin));
}

namespace {
template <typename Map>
Text MapAsciiLetters(std::string_view text, Map map) {
  Text result(text);
  // Only bytes at character starts are mapped, so a second byte in the ASCII letter range keeps
  // its case. The map changes ASCII letters only, so widths read after mapping match the original.
  for (std::size_t i = 0; i < result.size(); i += CharWidth(result, i)) {
    result[i] = map(result[i]);
  }
  return result;
}
}  // namespace

Text ToUpperText(std::string_view text) {
  return MapAsciiLetters(text, UpperAscii);
}
Text ToLowerText(std::string_view text) {
  return MapAsciiLetters(text, LowerAscii);
}

Text SpaceText(int count) {
  return count < 1 ? Text{} : Text(static_cast<std::size_t>(count), ' ');
}

// Returns a view into the caller's text, not a copy; full-width spaces are kept.
std::string_view TrimSpacesAndTabs(std::string_view text) {
  const auto isSpace = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && isSpace(text.front())) {
    text.remove_prefix(1);
  }
  while (!text.empty() && isSpace(text.back())) {
    text.remove_suffix(1);
  }
  return text;
}

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  if (c >= 'a' && c <= 'f') {
    return c - 'a' + 10;
  }
  if (c >= 'A' && c <= 'F') {
    return c - 'A' + 10;
  }
  return -1;
}

void AppendHexByte(std::string& out, unsigned char byte, HexLetters letters) {
  const char* digits = letters == HexLetters::kUpper ? "0123456789ABCDEF" : "0123456789abcdef";
  // High nibble first, so 0xAF gives "AF" or "af".
  out += digits[byte >> 4];
  out += digits[byte & 15];
}

}  // namespace vantrel
