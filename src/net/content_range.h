#pragma once

// The Content-Range field of a 206 answer (RFC 9110 section 14.4): "bytes first-last/total",
// the total "*" when the server does not know it. Pure functions, any thread.

#include <cstdint>
#include <optional>
#include <string_view>

#include "net/header_fields.h"

namespace vantrel::net {

struct ContentRange {
  std::int64_t first = 0;
  std::int64_t last = 0;
  std::int64_t total = -1;  // -1: unknown
  bool operator==(const ContentRange&) const = default;
};

// The field's value read whole: the unit "bytes" in any letter case, first <= last < total;
// nothing for anything else (another unit, junk after a number, "bytes */1000").
std::optional<ContentRange> ReadContentRange(std::string_view value);

// The answer's Content-Range field (its name matched whole, any letter case), read as above.
std::optional<ContentRange> ContentRangeOf(const HeaderFields& fields);

}  // namespace vantrel::net
