/*
 * Reads a Content-Range value left to right: each Take helper checks one part at the front of a
 * shared string_view and moves past it only when it matches. The order is the unit, first, '-',
 * last, '/', then "*" or a total, and nothing may follow.
 */
#include "net/content_range.h"

#include <charconv>

#include "base/text.h"

namespace vantrel::net {
namespace {

// Decimal digits at the front of `text`, which moves past them; nothing without a digit or
// past the int64 range.
std::optional<std::int64_t> TakeNumber(std::string_view& text) {
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars parses a leading '-' for a signed type, so the front byte is checked to refuse
  // signed numbers; the error test comes first, so front() never sees an empty view.
  if (error != std::errc() || end == text.data() || text.front() == '-' || text.front() == '+') {
    return std::nullopt;
  }
  text.remove_prefix(static_cast<std::size_t>(end - text.data()));
  return value;
}

bool TakeByte(std::string_view& text, char c) {
  if (text.empty() || text.front() != c) {
    return false;
  }
  text.remove_prefix(1);
  return true;
}

bool TakeUnit(std::string_view& text) {
  constexpr std::string_view kUnit = "bytes ";
  if (text.size() < kUnit.size()) {
    return false;
  }
  for (std::size_t i = 0; i < kUnit.size(); ++i) {
    const char c = text[i];
    // Only ASCII capitals are folded, so "BYTES " matches, but the single space after the unit
    // must be exact.
    if ((c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c) != kUnit[i]) {
      return false;
    }
  }
  text.remove_prefix(kUnit.size());
  return true;
}

}  // namespace

std::optional<ContentRange> ReadContentRange(std::string_view value) {
  std::string_view rest = Trim(value);
  if (!TakeUnit(rest)) {
    return std::nullopt;
  }
  const std::optional<std::int64_t> first = TakeNumber(rest);
  if (!first || !TakeByte(rest, '-')) {
    return std::nullopt;
  }
  const std::optional<std::int64_t> last = TakeNumber(rest);
  if (!last || *last < *first || !TakeByte(rest, '/')) {
    return std::nullopt;
  }
  if (rest == "*") {
    return ContentRange{*first, *last, -1};
  }
  const std::optional<std::int64_t> total = TakeNumber(rest);
  // The total must exceed last: "bytes 0-99/100" reads, "bytes 0-100/100" gives nothing.
  if (!total || !rest.empty() || *total <= *last) {
    return std::nullopt;
  }
  return ContentRange{*first, *last, *total};
}

std::optional<ContentRange> ContentRangeOf(const HeaderFields& fields) {
  const HeaderField* field = fields.Find("Content-Range");
  return field ? ReadContentRange(field->value) : std::nullopt;
}

}  // namespace vantrel::net
