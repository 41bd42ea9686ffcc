/*
 * Byte-level helpers for UTF-8 text. Utf8FormOf gives a lead byte's length and second-byte bounds.
 * Utf8SequenceLength checks a whole character against them, and MaximalSubpartLength measures how
 * much an ill-formed start covers; IsUtf8 and ValidUtf8 walk text with these. The other helpers
 * compare, trim, split, replace and parse by ASCII bytes alone. ParseInteger and ParseNumber first
 * map full-width digits and signs to ASCII.
 */
#include "base/text.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

namespace vantrel {
namespace {

constexpr std::string_view kIdeographicSpace = "\u3000";

char LowerAscii(char c) {
  // Only A-Z change, so bytes of 0x80 and above inside multi-byte characters are never altered.
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameLetters(char a, char b) {
  return LowerAscii(a) == LowerAscii(b);
}

bool IsContinuationByte(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// What a lead byte allows (RFC 3629 section 4): the character's length (0: no lead) and the
// bounds of its second byte, narrower after E0, ED, F0 and F4; later bytes are 80-BF.
struct Utf8Form {
  std::size_t length = 0;
  unsigned int low = 0x80;
  unsigned int high = 0xBF;
};

Utf8Form Utf8FormOf(unsigned char lead) {
  if (lead < 0x80) {
    return {1};
  }
  if (lead >= 0xC2 && lead <= 0xDF) {
    return {2};
  }
  if (lead >= 0xE0 && lead <= 0xEF) {
    // After E0 the second byte must be A0-BF, which excludes overlong forms; after ED only 80-9F
    // is allowed, which keeps out the surrogates U+D800-DFFF.
    return {3, lead == 0xE0 ? 0xA0u : 0x80u, lead == 0xED ? 0x9Fu : 0xBFu};
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    // After F0 the second byte must be 90-BF, and after F4 only 80-8F, so nothing passes U+10FFFF.
    // Bytes 80-C1 and F5-FF are no lead.
    return {4, lead == 0xF0 ? 0x90u : 0x80u, lead == 0xF4 ? 0x8Fu : 0xBFu};
  }
  return {};
}

}  // namespace

std::size_t Utf8SequenceLength(std::string_view bytes) {
  if (bytes.empty()) {
    return 0;
  }
  const Utf8Form form = Utf8FormOf(static_cast<unsigned char>(bytes[0]));
  // A character cut off by the end of the bytes also gives 0: "\xE4\xB8" alone does.
  if (form.length == 0 || form.length > bytes.size()) {
    return 0;
  }
  for (std::size_t k = 1; k < form.length; ++k) {
    const auto next = static_cast<unsigned char>(bytes[k]);
    if (next < (k == 1 ? form.low : 0x80) || next > (k == 1 ? form.high : 0xBF)) {
      return 0;
    }
  }
  return form.length;
}

namespace {

// How many bytes one U+FFFD stands for at an ill-formed start: the longest start of a
// well-formed sequence there, at least one byte (the Unicode standard's "maximal subpart",
// which is also what browsers and Python replace).
std::size_t MaximalSubpartLength(std::string_view bytes) {
  // Called only at an ill-formed start of non-empty bytes. "\xE4\xB8A" gives 2 (B8 fits after E4,
  // A does not), so one U+FFFD replaces both bytes. "\xC0" has no form and gives 1.
  const Utf8Form form = Utf8FormOf(static_cast<unsigned char>(bytes[0]));
  std::size_t length = 1;
  while (length < form.length && length < bytes.size()) {
    const auto next = static_cast<unsigned char>(bytes[length]);
    if (next < (length == 1 ? form.low : 0x80) || next > (length == 1 ? form.high : 0xBF)) {
      break;
    }
    ++length;
  }
  return length;
}

}  // namespace

bool IsUtf8(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.length();) {
    const std::size_t length = Utf8SequenceLength(bytes.substr(i));
    if (length == 0) {
      return false;
    }
    i += length;
  }
  return true;
}

std::string ValidUtf8(std::string_view bytes) {
  if (IsUtf8(bytes)) {
    return std::string(bytes);
  }
  std::string valid;
  // Each U+FFFD is three bytes and may stand for a single byte, so the result can be longer than
  // the input; the 16 extra bytes are only a first allowance.
  valid.reserve(bytes.size() + 16);
  for (std::size_t i = 0; i < bytes.length();) {
    const std::size_t length = Utf8SequenceLength(bytes.substr(i));
    if (length == 0) {
      valid.append("\uFFFD");
      i += MaximalSubpartLength(bytes.substr(i));
    } else {
      valid.append(bytes.substr(i, length));
      i += length;
    }
  }
  return valid;
}

std::string_view Trim(std::string_view text) {
  constexpr std::string_view kAsciiBlanks = " \t\r\n";
  for (;;) {
    if (!text.empty() && kAsciiBlanks.find(text.front()) != std::string_view::npos) {
      text.remove_prefix(1);
    } else if (text.starts_with(kIdeographicSpace)) {
      text.remove_prefix(kIdeographicSpace.size());
    } else {
      break;
    }
  }
  for (;;) {
    if (!text.empty() && kAsciiBlanks.find(text.back()) != std::string_view::npos) {
      text.remove_suffix(1);
    } else if (text.ends_with(kIdeographicSpace)) {
      text.remove_suffix(kIdeographicSpace.size());
    } else {
      break;
    }
  }
  return text;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), SameLetters);
}

bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && EqualsIgnoringCase(text.substr(0, prefix.size()), prefix);
}

bool ContainsIgnoringCase(std::string_view text, std::string_view part) {
  // std::search finds an empty part at the start, so it is found in any non-empty text but not in
  // an empty one.
  return std::search(text.begin(), text.end(), part.begin(), part.end(), SameLetters) != text.end();
}

std::string ControlBytesEscaped(std::string_view text) {
  std::string shown;
  for (const char c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
      shown.append("\\x");
      AppendHexByte(shown, static_cast<unsigned char>(c), HexLetters::kUpper);
    } else {
      shown.push_back(c);
    }
  }
  return shown;
}

std::string ToLower(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(), LowerAscii);
  return lower;
}

std::vector<std::string> Split(std::string_view text, std::string_view separator) {
  std::vector<std::string> pieces;
  // Without this check, find("") would return 0 every time and the loop below would never end.
  if (separator.empty() && !text.empty()) {
    pieces.emplace_back(text);
    return pieces;
  }
  while (!text.empty()) {
    const std::size_t at = text.find(separator);
    pieces.emplace_back(text.substr(0, at));
    // A trailing separator leaves text empty, so the loop stops without an empty last piece:
    // "a,b," gives "a" and "b".
    if (at == std::string_view::npos) {
      break;
    }
    text.remove_prefix(at + separator.size());
  }
  return pieces;
}

std::string ReplaceAll(std::string_view text, std::string_view search,
                       std::string_view replacement) {
  if (search.empty()) {
    return std::string(text);
  }
  std::string result;
  for (;;) {
    const std::size_t at = text.find(search);
    result.append(text.substr(0, at));
    if (at == std::string_view::npos) {
      return result;
    }
    result.append(replacement);
    text.remove_prefix(at + search.size());
  }
}

std::string_view Utf8Prefix(std::string_view text, std::size_t maxBytes) {
  if (text.size() <= maxBytes) {
    return text;
  }
  std::size_t end = maxBytes;
  // Steps back from the first excluded byte, past continuation bytes, to a character start. For
  // "a\xE4\xB8\xAD" with maxBytes 2, text[2] is B8 and text[1] is E4, so the result is "a".
  while (end > 0 && IsContinuationByte(text[end])) {
    --end;
  }
  return text.substr(0, end);
}

namespace {

// Full-width digits and signs (U+FF0B, U+FF0D, U+FF10-FF19), as a Chinese input method
// types them, read as their ASCII forms.
std::string HalfWidthNumber(std::string_view text) {
  std::string half;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto third = i + 2 < text.size() ? static_cast<unsigned char>(text[i + 2]) : 0;
    if (text.substr(i, 2) == "\xEF\xBC" &&
        ((third >= 0x90 && third <= 0x99) || third == 0x8B || third == 0x8D)) {
      // Bytes 90-99 map to '0'-'9'. Since '0' is 0x30, byte 8B gives 0x30-5 = 0x2B '+' and byte 8D
      // gives 0x30-3 = 0x2D '-'.
      half.push_back(static_cast<char>(third - 0x90 + '0'));
      i += 2;
    } else {
      half.push_back(text[i]);
    }
  }
  return half;
}

}  // namespace

int ParseInteger(std::string_view given) {
  const std::string half = HalfWidthNumber(given);
  std::string_view text = Trim(half);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  long long value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') {
      break;
    }
    // Capped at INT_MAX + 1 at each step, so the long long never overflows. That cap is exactly
    // -INT_MIN: "-99999999999" gives INT_MIN and "99999999999" gives INT_MAX.
    value = std::min(value * 10 + (c - '0'), static_cast<long long>(INT_MAX) + 1);
  }
  value = negative ? -value : std::min(value, static_cast<long long>(INT_MAX));
  return static_cast<int>(value);
}

double ParseNumber(std::string_view given) {
  const std::string half = HalfWidthNumber(given);
  const std::string text(Trim(half));
  // strtod reads as far as a number goes, gives 0 when none starts there, and uses the current C
  // locale's decimal point.
  return std::strtod(text.c_str(), nullptr);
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

std::string PercentDecoded(std::string_view text) {
  std::string decoded;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Two bytes must follow the "%", so a "%4" at the end is copied unchanged; "%4g" also stays,
    // because g is no hex digit.
    const int high = i + 2 < text.size() && text[i] == '%' ? HexDigitValue(text[i + 1]) : -1;
    const int low = high >= 0 ? HexDigitValue(text[i + 2]) : -1;
    if (low >= 0) {
      decoded.push_back(static_cast<char>(high * 16 + low));
      i += 2;
    } else {
      decoded.push_back(text[i]);
    }
  }
  return decoded;
}

void AppendHexByte(std::string& out, unsigned char byte, HexLetters letters) {
  const char* digits = letters == HexLetters::kLower ? "0123456789abcdef" : "0123456789ABCDEF";
  out.push_back(digits[byte >> 4]);
  out.push_back(digits[byte & 0x0F]);
}

}  // namespace vantrel
