#pragma once

// File names of a download's entries inside its task folder.

#include <optional>
#include <string_view>
#include <vector>

#include "base/text.h"

namespace vantrel {

// The last "/"-separated piece of an address, query string included; a trailing "/" is
// skipped ("a/b/" gives "b"); "" for an empty address.
std::string SegmentFileName(std::string_view url);

// A name made fit for the disk and for the transcoder: separators, control bytes and the
// characters ? < > * | : " \ become "_", runs of dots become one dot and a leading dot "_",
// an empty name becomes "file", and a name past 200 bytes in UTF-8 (as the file system counts
// them) is shortened at a character, keeping its extension. A lead byte that starts no GB18030
// character becomes "_", so no "/" or control byte can hide behind one.
// "seg-1.ts" stays "seg-1.ts". Used for names from servers and for typed task names alike.
std::string SafeFileName(std::string_view name);

// The candidate names made unique within the download, ignoring ASCII case, by "_2", "_3"...
// before the extension. A name at one of keyPositions also keeps its ".m3u8" form free, since
// the key is renamed so before the merge. Linear in the number of names, however many share
// one candidate.
std::vector<std::string> UniqueFileNames(const std::vector<std::string>& candidates,
                                         const std::vector<std::size_t>& keyPositions);

}  // namespace vantrel
