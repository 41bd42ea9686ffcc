#pragma once

// Which version of a body a kept part holds: the validator of the answer it came from (a strong
// ETag, else Last-Modified) and the body's whole length. Kept beside the part (PartialFile's
// label) so that continuing it asks for the rest of that version only ("If-Range") and takes
// a range only when it is of that version: never two versions in one file. Pure functions.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "net/content_range.h"
#include "net/header_fields.h"

namespace vantrel {

struct PartSource {
  std::string validator;     // for If-Range; empty when the answer had none
  std::int64_t length = -1;  // the whole body's; -1 unknown
  bool operator==(const PartSource&) const = default;
};

// The source of a 200 answer; nothing when it names neither a validator nor a length, since a
// part of it could not be told from a part of another version.
std::optional<PartSource> PartSourceOf(const net::HeaderFields& answer);

// The label text and back; nothing for an empty or damaged label.
std::string PartLabelOf(const PartSource& source);
std::optional<PartSource> ReadPartLabel(std::string_view label);

// True when a 206 answer with this range continues a part of `source`: the range runs from
// `kept` to the end of a body of the recorded length, and the ETag (or Last-Modified) the
// answer names is the recorded one.
bool ContinuesPart(const PartSource& source, std::int64_t kept, const net::ContentRange& range,
                   const net::HeaderFields& answer);

}  // namespace vantrel
