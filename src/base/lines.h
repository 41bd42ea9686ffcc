#pragma once

// Splitting a text file into lines, byte by byte: a line ends at LF, and a CR just before the
// LF belongs to the ending. Bytes of 0x80 and more are never taken for the start of a
// two-byte character here, so a line break after UTF-8 or GBK text is always a break.

#include <string_view>
#include <vector>

namespace vantrel {

struct TextLine {
  std::string_view content;  // without its line ending
  std::string_view ending;   // "\r\n", "\n", or "" for a last line without one
};

// The views point into `text`, which must outlive them.
std::vector<TextLine> SplitLines(std::string_view text);

}  // namespace vantrel
