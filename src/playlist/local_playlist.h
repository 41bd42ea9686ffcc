#pragma once

// The transcoder's input: the fetched media playlist with every segment line and the key's
// URI pointed at the files in the task folder, so the merge reads nothing from the network,
// whatever form the addresses had.

#include <optional>
#include <string_view>

#include "runtime/text.h"

namespace vantrel {

struct LocalNames {
  const TextList& fileNames;            // every entry's local name, the playlist's first
  std::optional<std::size_t> keyIndex;  // the key's entry; the segments follow it
  std::string_view keyUri;              // the key URI as the playlist gives it
  std::string_view localKeyName;        // the name the key file has at the merge
};

// The playlist read as the parser reads it (the line after each #EXTINF is the next segment,
// the key line's URI is the key), each of those lines rewritten, every other byte and line
// ending kept.
Text LocalPlaylistText(std::string_view playlist, const LocalNames& names);

}  // namespace vantrel
