/*
 * Implements byte-buffer helpers that take 1-based positions and small integer helpers over 32-bit
 * values. The one failing case, a zero divisor, ends the program through StopWithMessage.
 */
#include "runtime/bytes.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace vantrel {

int BytesLength(const Bytes& bytes) {
  return static_cast<int>(bytes.size());
}

Bytes MidBytes(const Bytes& bytes, int start, int count) {
  // Example: four bytes with start 2 and count 10 give bytes 2 to 4, since the count is cut to
  // what remains.
  const std::size_t from = start < 1 ? 0 : static_cast<std::size_t>(start - 1);
  if (from >= bytes.size() || count < 1) {
    return {};
  }
  const std::size_t n = std::min(static_cast<std::size_t>(count), bytes.size() - from);
  return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(from),
               bytes.begin() + static_cast<std::ptrdiff_t>(from + n));
}

Bytes ZeroBytes(int count) {
  return count <= 0 ? Bytes{} : Bytes(static_cast<std::size_t>(count));
}

Bytes ReplaceBytes(const Bytes& data, const Bytes& pattern, const Bytes& replacement, int start,
                   std::optional<int> maximum) {
  if (data.empty() || pattern.empty()) {
    return data;
  }
  Bytes result;
  result.reserve(data.size());
  auto from = data.begin() + std::min<std::ptrdiff_t>(std::max(start, 1) - 1, data.size());
  result.insert(result.end(), data.begin(), from);
  int replaced = 0;
  while (!maximum || replaced < *maximum) {
    const auto match = std::search(from, data.end(), pattern.begin(), pattern.end());
    if (match == data.end()) {
      break;
    }
    result.insert(result.end(), from, match);
    result.insert(result.end(), replacement.begin(), replacement.end());
    // Searching resumes after the replaced match, so matches never overlap: replacing "aa" in
    // "aaaa" with "b" gives "bb".
    from = match + static_cast<std::ptrdiff_t>(pattern.size());
    ++replaced;
  }
  result.insert(result.end(), from, data.end());
  return result;
}

double Remainder(double x, double y) {
  if (y == 0) {
    StopWithMessage("不能求余数于零");
  }
  // The remainder takes the sign of x: Remainder(-7, 3) is -7 - 3 * trunc(-2.33) = -1.
  return x - y * std::trunc(x / y);
}

std::int32_t BitAnd(std::initializer_list<std::int32_t> values) {
  std::int32_t result = -1;
  for (const std::int32_t v : values) {
    result &= v;
  }
  // Starting from all ones lets the first value through unchanged; an empty list gives 0, not -1.
  return values.size() == 0 ? 0 : result;
}

std::int32_t BitOr(std::initializer_list<std::int32_t> values) {
  std::int32_t result = 0;
  for (const std::int32_t v : values) {
    result |= v;
  }
  return result;
}

std::int32_t ShiftLeft(std::int32_t value, int count) {
  // Shifting through unsigned keeps the left shift of a negative value defined.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(value) << (count & 31));
}

std::int32_t ShiftRight(std::int32_t value, int count) {
  return value >> (count & 31);
}

std::int32_t RgbColour(int red, int green, int blue) {
  // Red is the low byte: RgbColour(0, 0, 255) is 16711680.
  return red + green * 256 + blue * 65536;
}

void StopWithMessage(const char* utf8Message) {
  std::fprintf(stderr, "%s\n", utf8Message);
  std::fflush(stderr);
  std::abort();
}

}  // namespace vantrel
