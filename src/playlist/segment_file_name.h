#pragma once

// File names of a download's entries inside its task folder.

#include <optional>
#include <string_view>

#include "runtime/text.h"

namespace vantrel {

// The last "/"-separated piece of an address, query string included; a trailing "/" is
// skipped ("a/b/" gives "b"); "" for an empty address.
Text SegmentFileName(std::string_view url);

// A name made fit for the disk and for the transcoder: separators, control bytes and the
// characters ? < > * | : " \ become "_", runs of dots become one dot and a leading dot "_",
// an empty name becomes "file", and a name past 200 bytes is shortened keeping its extension.
// "seg-1.ts" stays "seg-1.ts". Used for names from servers and for typed task names alike.
Text SafeFileName(std::string_view name);

// The local file name of each address: the safe form of its SegmentFileName without the
// query string and fragment, made unique within the download
// (ignoring ASCII case, for file systems that do) by "_2", "_3"... before the extension. The
// entry at keyIndex (0-based) also keeps its name with the extension ".m3u8" free, since the
// key is renamed so before the merge.
TextList LocalFileNames(const TextList& urls, std::optional<std::size_t> keyIndex);

}  // namespace vantrel
