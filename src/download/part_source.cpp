/*
 * Turns a 200 answer's headers into a PartSource, writes it as a two-line label and reads it back,
 * and decides whether a 206 answer continues that part. The label is "validator: <v>\n" then
 * "length: <n>\n", with -1 for an unknown length. ReadPartLabel accepts only that exact shape,
 * and, like PartSourceOf, refuses a source with neither a validator nor a length.
 */
#include "download/part_source.h"

#include <charconv>

namespace vantrel {
namespace {

constexpr std::string_view kValidatorKey = "validator: ";
constexpr std::string_view kLengthKey = "length: ";

// Only the whole text as a non-negative decimal counts: "12a", "" and "-5" all give none, so a
// damaged length is never half-read.
std::optional<std::int64_t> ReadLength(std::string_view text) {
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value < 0) {
    return std::nullopt;
  }
  return value;
}

// A strong tag begins with a quote; a weak W/"x" tag does not, so PartSourceOf passes it over and
// falls back to Last-Modified.
bool IsEntityTag(std::string_view validator) {
  return validator.starts_with('"');
}

}  // namespace

std::optional<PartSource> PartSourceOf(const net::HeaderFields& answer) {
  PartSource source;
  // RFC 9110 section 13.1.5: If-Range takes a strong entity tag or a date, never a weak tag.
  if (const net::HeaderField* tag = answer.Find("ETag");
      tag && IsEntityTag(tag->value) && tag->value.size() > 1) {
    source.validator = tag->value;
  } else if (const net::HeaderField* date = answer.Find("Last-Modified"); date) {
    source.validator = date->value;
  }
  if (const net::HeaderField* length = answer.Find("Content-Length")) {
    // An unreadable Content-Length counts as unknown (-1) instead of failing the source.
    source.length = ReadLength(length->value).value_or(-1);
  }
  if (source.validator.empty() && source.length < 0) {
    return std::nullopt;
  }
  return source;
}

std::string PartLabelOf(const PartSource& source) {
  return std::string(kValidatorKey) + source.validator + "\n" + std::string(kLengthKey) +
         std::to_string(source.length) + "\n";
}

std::optional<PartSource> ReadPartLabel(std::string_view label) {
  const std::size_t firstEnd = label.find('\n');
  if (firstEnd == std::string_view::npos || !label.starts_with(kValidatorKey)) {
    return std::nullopt;
  }
  const std::string_view second = label.substr(firstEnd + 1);
  if (!second.starts_with(kLengthKey) || !second.ends_with('\n')) {
    return std::nullopt;
  }
  PartSource source;
  source.validator =
      std::string(label.substr(kValidatorKey.size(), firstEnd - kValidatorKey.size()));
  const std::string_view length =
      second.substr(kLengthKey.size(), second.size() - kLengthKey.size() - 1);
  // PartLabelOf writes an unknown length as -1, which ReadLength refuses, so it is matched first;
  // any other negative number is damage.
  if (length == "-1") {
    source.length = -1;
  } else if (const std::optional<std::int64_t> value = ReadLength(length)) {
    source.length = *value;
  } else {
    return std::nullopt;
  }
  if (source.validator.empty() && source.length < 0) {
    return std::nullopt;
  }
  return source;
}

bool ContinuesPart(const PartSource& source, std::int64_t kept, const net::ContentRange& range,
                   const net::HeaderFields& answer) {
  // The range must start exactly at `kept` and end at the body's last byte, with a known total:
  // with 1000 bytes kept of 5000, only 1000-4999/5000 passes.
  if (range.first != kept || range.total < 0 || range.last + 1 != range.total) {
    return false;
  }
  // With no recorded length, any total is taken.
  if (source.length >= 0 && range.total != source.length) {
    return false;
  }
  // A server that ignores If-Range still names the version it sends.
  if (IsEntityTag(source.validator)) {
    // An answer that names no ETag is still taken.
    const net::HeaderField* tag = answer.Find("ETag");
    return !tag || tag->value == source.validator;
  }
  // With a date validator, or none, only a differing Last-Modified refuses the range.
  const net::HeaderField* date = answer.Find("Last-Modified");
  return source.validator.empty() || !date || date->value == source.validator;
}

}  // namespace vantrel
