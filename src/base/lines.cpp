/*
 * Cuts the text into views at each LF, copying no bytes; an empty text gives no lines.
 */
#include "base/lines.h"

namespace vantrel {

std::vector<TextLine> SplitLines(std::string_view text) {
  std::vector<TextLine> lines;
  while (!text.empty()) {
    const std::size_t newline = text.find('\n');
    if (newline == std::string_view::npos) {
      lines.push_back({text, {}});
      break;
    }
    std::size_t contentEnd = newline;
    // Only a CR right before the LF joins the ending, so "a\r\n" gives content "a" and ending
    // "\r\n".
    if (contentEnd > 0 && text[contentEnd - 1] == '\r') {
      --contentEnd;
    }
    lines.push_back(
        {text.substr(0, contentEnd), text.substr(contentEnd, newline + 1 - contentEnd)});
    text.remove_prefix(newline + 1);
  }
  return lines;
}

}  // namespace vantrel
