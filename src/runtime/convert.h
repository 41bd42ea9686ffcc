#pragma once

// Conversions between texts, numbers, truth values, date-times and byte buffers, and
// printf-style formatting. Pure functions, callable from any thread.

#include <concepts>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "runtime/bytes.h"
#include "runtime/clock.h"
#include "runtime/text.h"

namespace vantrel {

// Full-width ASCII (A3 A1..A3 FE), the full-width space, A1 AB and A1 EE/EF become their
// one-byte forms; every other character is kept; a lead byte at the very end is dropped.
Text ToHalfWidth(std::string_view text);

Text ToText(std::string_view text);
inline Text ToText(const char* text) {
  return text ? Text(text) : Text();
}
template <std::integral Integer>
Text ToText(Integer value) {
  if constexpr (std::is_same_v<Integer, bool>) {
    return value ? "\xD5\xE6" : "\xBC\xD9";  // "真" / "假"
  } else {
    return std::to_string(value);
  }
}
Text ToText(float value);
Text ToText(double value);
// "Y年M月D日" then the time down to its last non-zero part.
Text ToText(const DateTime& value);
// The bytes up to the first NUL.
Text ToText(const Bytes& value);

// Text: half-width, then leading white space, a sign and decimal digits; 0 when there are no
// digits; saturates at the 32-bit limits.
std::int32_t ToInteger(std::string_view text);
inline std::int32_t ToInteger(const char* text) {
  return ToInteger(std::string_view(text ? text : ""));
}
template <std::integral Integer>
std::int32_t ToInteger(Integer value) {
  return static_cast<std::int32_t>(value);
}
std::int32_t ToInteger(double value);

double ToNumber(std::string_view text);
inline double ToNumber(const char* text) {
  return ToNumber(std::string_view(text ? text : ""));
}
template <std::integral Integer>
double ToNumber(Integer value) {
  return static_cast<double>(value);
}
inline double ToNumber(double value) {
  return value;
}

Bytes ToBytes(std::string_view text);
inline Bytes ToBytes(const char* text) {
  return ToBytes(std::string_view(text ? text : ""));
}
template <typename Number>
requires std::is_arithmetic_v<Number> Bytes ToBytes(Number value) {
  Bytes bytes(sizeof(Number));
  std::memcpy(bytes.data(), &value, sizeof(Number));  // the host is little-endian
  return bytes;
}
// The date-time as an OLE automation date: days since 1899-12-30, time as the fraction.
Bytes ToBytes(const DateTime& value);

enum class BytesValueKind { kText };
// The bytes from the 1-based position up to the first NUL, as a text.
Text ReadBytesValue(const Bytes& bytes, BytesValueKind kind, int position = 1);

// A value given to FormatText. Date-times, 64-bit integers and byte buffers are accepted but
// make the whole result empty.
struct FormatValue {
  struct Unsupported {};
  std::variant<Text, std::int32_t, double, Unsupported> value;

  FormatValue(std::string_view text) : value(Text(text)) {}
  FormatValue(const char* text) : value(Text(text ? text : "")) {}
  FormatValue(const Text& text) : value(text) {}
  template <std::integral Integer>
  FormatValue(Integer number) {
    if constexpr (sizeof(Integer) > 4) {
      value = Unsupported{};
    } else {
      value = static_cast<std::int32_t>(number);
    }
  }
  FormatValue(double number) : value(number) {}
  FormatValue(const DateTime&) : value(Unsupported{}) {}
  FormatValue(const Bytes&) : value(Unsupported{}) {}
};

Text FormatValues(std::string_view format, const std::vector<FormatValue>& values);
template <typename... Values>
Text FormatText(std::string_view format, const Values&... values) {
  return FormatValues(format, {FormatValue(values)...});
}

}  // namespace vantrel
