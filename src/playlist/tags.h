#pragma once

// How the playlist reader and the merge input's writer recognise a tag, so the two always
// agree on which line is which.

#include <string_view>

#include "base/text.h"

namespace vantrel {

// True when the line holds the tag anywhere, in any letter case.
inline bool HasTag(std::string_view line, std::string_view tag) {
  return ContainsIgnoringCase(line, tag);
}

}  // namespace vantrel
