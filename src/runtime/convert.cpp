/*
 * Converts between text, numbers, dates and byte buffers, for text in which a byte at or above
 * 0x80 starts a two-byte pair. Parsing first folds full-width forms through ToHalfWidth, then
 * reads leniently: leading blanks, a sign, as many digits as fit, with saturation or zero instead
 * of failure. FormatValues runs a printf-style format over typed values, rebuilding each
 * conversion and handing it to snprintf with the value turned into the type it expects. Dates
 * become days counted from 1899-12-30, with the time as a fraction of a day.
 */
#include "runtime/convert.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

namespace vantrel {
namespace {

bool IsSpace(char c) {
  // Blank bytes are the space and tab through carriage return, 0x09 to 0x0D.
  return c == ' ' || (c >= '\t' && c <= '\r');
}

// Days from 1970-01-01 to the given civil date (proleptic Gregorian).
std::int64_t DaysFromCivil(int year, int month, int day) {
  // Counting years from March puts the leap day last, and eras of 400 years of 146097 days make
  // negative years work. Example: 1970-01-01 gives y 1969, era 4, yearOfEra 369, dayOfYear 306,
  // dayOfEra 135080, and 4 * 146097 + 135080 - 719468 = 0.
  const int y = year - (month <= 2 ? 1 : 0);
  const int era = (y >= 0 ? y : y - 399) / 400;
  const int yearOfEra = y - era * 400;
  const int dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return static_cast<std::int64_t>(era) * 146097 + dayOfEra - 719468;
}

Text FormatWith(const char* format, double number) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, format, number);
  return buffer;
}

}  // namespace

Text ToHalfWidth(std::string_view text) {
  Text result;
  result.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x80) {
      result.push_back(text[i]);
      ++i;
      continue;
    }
    // A lead byte alone at the end is dropped rather than copied.
    if (i + 1 >= text.size()) {
      break;  // a lead byte without its second byte
    }
    const auto second = static_cast<unsigned char>(text[i + 1]);
    if (lead == 0xA3 && second >= 0xA1 && second <= 0xFE) {
      // A 0xA3 pair whose second byte is from 0xA1 to 0xFE becomes that byte less 0x80: 0xA3 0xB1
      // gives 0x31.
      result.push_back(static_cast<char>(second - 0x80));
    } else if (lead == 0xA1 && second == 0xA1) {
      result.push_back(' ');
    } else if (lead == 0xA1 && second == 0xAB) {
      result.push_back('~');
    } else if (lead == 0xA1 && (second == 0xEE || second == 0xEF)) {
      result.push_back('*');
    } else {
      result.append(text.substr(i, 2));
    }
    i += 2;
  }
  return result;
}

Text ToText(std::string_view text) {
  return Text(text);
}
Text ToText(float value) {
  return FormatWith("%.6g", static_cast<double>(value));
}
Text ToText(double value) {
  return FormatWith("%.13g", value);
}

Text ToText(const DateTime& value) {
  // 年 月 日 时 分 秒 in GBK.
  Text result = FormatText("%d\xC4\xEA%d\xD4\xC2%d\xC8\xD5", value.year, value.month, value.day);
  // Time parts are written only down to the last nonzero one: nonzero seconds write all three,
  // else nonzero minutes write hour and minute, else only the hour, and midnight writes the date
  // alone.
  if (value.second != 0) {
    result += FormatText("%d\xCA\xB1%d\xB7\xD6%d\xC3\xEB", value.hour, value.minute, value.second);
  } else if (value.minute != 0) {
    result += FormatText("%d\xCA\xB1%d\xB7\xD6", value.hour, value.minute);
  } else if (value.hour != 0) {
    result += FormatText("%d\xCA\xB1", value.hour);
  }
  return result;
}

Text ToText(const Bytes& value) {
  return ReadBytesValue(value, BytesValueKind::kText);
}

std::int32_t ToInteger(std::string_view text) {
  const Text half = ToHalfWidth(text);
  std::size_t i = 0;
  while (i < half.size() && IsSpace(half[i])) {
    ++i;
  }
  bool negative = false;
  if (i < half.size() && (half[i] == '+' || half[i] == '-')) {
    negative = half[i] == '-';
    ++i;
  }
  std::int64_t magnitude = 0;
  constexpr std::int64_t kLimit = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
  for (; i < half.size() && half[i] >= '0' && half[i] <= '9'; ++i) {
    // Capping at 2^31 keeps the sum from overflowing on long digit runs and still lets
    // "-2147483648" reach the minimum; "99999999999" clamps to 2147483647. Reading stops at the
    // first non-digit, so " 12ab" gives 12 and no digits give 0.
    magnitude = std::min(magnitude * 10 + (half[i] - '0'), kLimit);
  }
  const std::int64_t value = negative ? -magnitude : magnitude;
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(
      value, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

std::int32_t ToInteger(double value) {
  // NaN gives 0; other values truncate toward zero and saturate, so -3.9 gives -3 and 1e20 gives
  // the maximum.
  if (std::isnan(value)) {
    return 0;
  }
  const double truncated = std::trunc(value);
  if (truncated >= 2147483647.0) {
    return std::numeric_limits<std::int32_t>::max();
  }
  if (truncated <= -2147483648.0) {
    return std::numeric_limits<std::int32_t>::min();
  }
  return static_cast<std::int32_t>(truncated);
}

double ToNumber(std::string_view text) {
  const Text half = ToHalfWidth(text);
  std::size_t i = 0;
  while (i < half.size() && IsSpace(half[i])) {
    ++i;
  }
  bool negative = false;
  if (i < half.size() && (half[i] == '+' || half[i] == '-')) {
    negative = half[i] == '-';
    ++i;
  }
  // Only a decimal number is read: digits, an optional fraction and exponent.
  std::size_t end = i;
  // A sign counts only right after an exponent mark; from_chars then reads the longest valid
  // number in this run, so " -1.5e3x" gives -1500.
  while (end < half.size() && ((half[end] >= '0' && half[end] <= '9') || half[end] == '.' ||
                               half[end] == 'e' || half[end] == 'E' ||
                               ((half[end] == '+' || half[end] == '-') &&
                                (half[end - 1] == 'e' || half[end - 1] == 'E')))) {
    ++end;
  }
  double value = 0;
  const auto [ptr, ec] =
      std::from_chars(half.data() + i, half.data() + end, value, std::chars_format::general);
  if (ptr == half.data() + i) {
    return 0;
  }
  if (ec == std::errc::result_out_of_range) {
    // from_chars leaves the value untouched; strtod would give +-HUGE_VAL or 0.
    value = std::isinf(std::strtod(half.c_str() + i, nullptr)) ? HUGE_VAL : 0;
  }
  return negative ? -value : value;
}

Bytes ToBytes(std::string_view text) {
  return Bytes(text.begin(), text.end());
}

Bytes ToBytes(const DateTime& value) {
  const std::int64_t days =
      DaysFromCivil(value.year, value.month, value.day) - DaysFromCivil(1899, 12, 30);
  // Example: 1900-01-01 12:00:00 is day 2 plus 0.5, serial 2.5; 1899-12-29 06:00:00 is day -1,
  // serial -1.25.
  const double fraction = (value.hour * 3600 + value.minute * 60 + value.second) / 86400.0;
  // OLE dates before 1899-12-30 carry the time as a positive fraction of a negative day.
  const double serial =
      days >= 0 ? static_cast<double>(days) + fraction : static_cast<double>(days) - fraction;
  return ToBytes(serial);
}

Text ReadBytesValue(const Bytes& bytes, BytesValueKind kind, int position) {
  switch (kind) {
    case BytesValueKind::kText: {
      const std::size_t from = position < 1 ? 0 : static_cast<std::size_t>(position - 1);
      Text result;
      // Reading stops at the first zero byte, so bytes after a NUL are not part of the text; a
      // position below 1 counts as 1.
      for (std::size_t i = from; i < bytes.size() && bytes[i] != 0; ++i) {
        result.push_back(static_cast<char>(bytes[i]));
      }
      return result;
    }
  }
  StopWithMessage("“欲取出数据的类型”参数值无效");
}

Text FormatValues(std::string_view format, const std::vector<FormatValue>& values) {
  for (const FormatValue& v : values) {
    // One unsupported value anywhere empties the whole result before any of the format is written.
    if (std::holds_alternative<FormatValue::Unsupported>(v.value)) {
      return {};
    }
  }
  std::size_t next = 0;
  auto take = [&]() -> const FormatValue* {
    // Values are consumed left to right by conversions and star counts; once they run out,
    // integers and numbers read 0 and text reads empty.
    return next < values.size() ? &values[next++] : nullptr;
  };
  auto asInteger = [](const FormatValue* v) -> std::int32_t {
    if (!v) {
      return 0;
    }
    if (const auto* i = std::get_if<std::int32_t>(&v->value)) {
      return *i;
    }
    if (const auto* d = std::get_if<double>(&v->value)) {
      return ToInteger(*d);
    }
    return ToInteger(std::get<Text>(v->value));
  };
  auto asDouble = [](const FormatValue* v) -> double {
    if (!v) {
      return 0;
    }
    if (const auto* i = std::get_if<std::int32_t>(&v->value)) {
      return *i;
    }
    if (const auto* d = std::get_if<double>(&v->value)) {
      return *d;
    }
    return ToNumber(std::get<Text>(v->value));
  };
  auto asText = [](const FormatValue* v) -> Text {
    if (!v) {
      return {};
    }
    if (const auto* i = std::get_if<std::int32_t>(&v->value)) {
      return ToText(*i);
    }
    if (const auto* d = std::get_if<double>(&v->value)) {
      return ToText(*d);
    }
    return std::get<Text>(v->value);
  };

  Text result;
  std::size_t i = 0;
  while (i < format.size()) {
    const auto c = static_cast<unsigned char>(format[i]);
    if (c >= 0x80) {
      // A byte at or above 0x80 is copied together with the byte after it, so a second byte equal
      // to '%' is never read as a conversion.
      result.append(format.substr(i, 2));
      i += 2;
      continue;
    }
    if (c != '%') {
      result.push_back(format[i++]);
      continue;
    }
    // One conversion: %[flags][width][.precision][length]type. The length modifiers are
    // dropped because each value is passed in the width its conversion expects.
    const std::size_t conversionStart = i;
    std::string conversion = "%";
    std::size_t j = i + 1;
    while (j < format.size() && std::strchr("-+ #0", format[j]) && format[j] != '\0') {
      conversion.push_back(format[j++]);
    }
    auto copyCount = [&]() {
      if (j < format.size() && format[j] == '*') {
        // A star takes its count from the next value, so "%*d" with 5 and 42 builds "%5d" and
        // writes "   42".
        conversion += std::to_string(asInteger(take()));
        ++j;
        return;
      }
      while (j < format.size() && format[j] >= '0' && format[j] <= '9') {
        conversion.push_back(format[j++]);
      }
    };
    copyCount();
    if (j < format.size() && format[j] == '.') {
      conversion.push_back(format[j++]);
      copyCount();
    }
    while (j < format.size() && std::strchr("hlLqjzt", format[j]) && format[j] != '\0') {
      ++j;
    }
    if (j >= format.size()) {
      result.append(format.substr(i));
      break;
    }
    const char type = format[j];
    conversion.push_back(type);
    i = j + 1;
    char buffer[512];
    switch (type) {
      case '%':
        result.push_back('%');
        break;
      case 'd':
      case 'i':
      case 'o':
      case 'u':
      case 'x':
      case 'X':
      case 'c':
        std::snprintf(buffer, sizeof buffer, conversion.c_str(), asInteger(take()));
        result += buffer;
        break;
      case 'e':
      case 'E':
      case 'f':
      case 'F':
      case 'g':
      case 'G':
      case 'a':
      case 'A':
        // Example: "%5.2f|%s" with 3.14159 and "ab" gives " 3.14|ab".
        std::snprintf(buffer, sizeof buffer, conversion.c_str(), asDouble(take()));
        result += buffer;
        break;
      case 's': {
        const Text text = asText(take());
        // The text is measured first and given a buffer of that size, so unlike the 512-byte
        // buffer for numbers it is never cut short.
        const int n = std::snprintf(nullptr, 0, conversion.c_str(), text.c_str());
        std::string out(static_cast<std::size_t>(std::max(n, 0)) + 1, '\0');
        std::snprintf(out.data(), out.size(), conversion.c_str(), text.c_str());
        out.resize(static_cast<std::size_t>(std::max(n, 0)));
        result += out;
        break;
      }
      default:
        // %n, %p and unknown conversions are written out as they stand.
        result.append(format.substr(conversionStart, i - conversionStart));
        break;
    }
  }
  return result;
}

}  // namespace vantrel
