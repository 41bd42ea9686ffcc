/*
 * Points a fetched media playlist at local files: the line after each #EXTINF takes the next local
 * file name, and a key line's quoted URI takes the local key name, with every other line and each
 * line ending kept.
 */
#include "playlist/local_playlist.h"

#include "playlist/tags.h"
#include "runtime/lines.h"

namespace vantrel {

Text LocalPlaylistText(std::string_view playlist, const LocalNames& names) {
  const std::vector<TextLine> lines = SplitLines(playlist);
  std::vector<std::string_view> contents;
  contents.reserve(lines.size());
  for (const TextLine& line : lines) {
    contents.push_back(line.content);
  }
  // Decided on the original lines, so a rewritten line is never read as a tag.
  std::vector<Text> keyLines(lines.size());
  std::vector<bool> segmentLine(lines.size());
  // Entry 0 is the playlist and the key, if any, comes next: keyIndex 1 starts the segments at
  // fileNames[2], and without a key they start at fileNames[1].
  std::size_t segment = names.keyIndex ? *names.keyIndex + 1 : 1;
  const Text quotedKey = ConcatText("URI=\"", names.keyUri, "\"");
  const Text localKey = ConcatText("URI=\"", names.localKeyName, "\"");
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (HasTag(lines[i].content, "#EXTINF")) {
      // Once the names run out, the remaining segment lines keep their text.
      if (i + 1 < lines.size() && segment < names.fileNames.size()) {
        contents[i + 1] = names.fileNames[segment++];
        segmentLine[i + 1] = true;
      }
    } else if (names.keyIndex && !segmentLine[i] && HasTag(lines[i].content, "#EXT-X-KEY")) {
      keyLines[i] = ReplaceText(lines[i].content, quotedKey, localKey, kMatchCase);
      contents[i] = keyLines[i];
    }
  }
  Text text;
  text.reserve(playlist.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    text.append(contents[i]).append(lines[i].ending);
  }
  return text;
}

}  // namespace vantrel
