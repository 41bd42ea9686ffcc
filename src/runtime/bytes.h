#pragma once

// Byte buffers (owned bytes that may hold NUL; empty means failed or nothing found) and the
// small number operations. Pure functions, callable from any thread.

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <vector>

namespace vantrel {

using Bytes = std::vector<unsigned char>;

int BytesLength(const Bytes& bytes);
// A start below 1 counts as 1, a start past the end or a count below 1 gives an empty buffer.
Bytes MidBytes(const Bytes& bytes, int start, int count);
Bytes ZeroBytes(int count);
template <typename... Parts>
Bytes ConcatBytes(const Parts&... parts) {
  Bytes result;
  result.reserve((parts.size() + ... + 0));
  (result.insert(result.end(), parts.begin(), parts.end()), ...);
  return result;
}

// Replaces non-overlapping occurrences of pattern, left to right from the 1-based start, at
// most `maximum` of them (all when omitted). Empty data gives empty; an empty pattern or no
// occurrence gives a copy.
Bytes ReplaceBytes(const Bytes& data, const Bytes& pattern, const Bytes& replacement, int start = 1,
                   std::optional<int> maximum = {});

// x - y * trunc(x / y). A zero divisor is a programming error and stops the program.
double Remainder(double x, double y);
std::int32_t BitAnd(std::initializer_list<std::int32_t> values);
std::int32_t BitOr(std::initializer_list<std::int32_t> values);
// Shift counts are taken modulo 32; the right shift keeps the sign.
std::int32_t ShiftLeft(std::int32_t value, int count);
std::int32_t ShiftRight(std::int32_t value, int count);
std::int32_t RgbColour(int red, int green, int blue);

// Ends the program with a message on standard error; for the few programming errors that
// have no value to return.
[[noreturn]] void StopWithMessage(const char* utf8Message);

}  // namespace vantrel
