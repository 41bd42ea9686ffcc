#pragma once

// Paths and file names. Paths are UTF-8 with "/" as the folder separator; an absolute path
// starts with "/".

#include <string>
#include <string_view>

namespace vantrel {

// The folder with exactly one trailing "/" added when it has none; "" gives "/".
std::string WithTrailingSlash(std::string_view folder);

// The extension of the last path element from its last "." on, dot included; "" when the
// element has no dot or a blank follows the dot.
std::string ExtensionOfPath(std::string_view path);

// The file name with its extension replaced by (or extended with) ".m3u8": the name a key
// file takes so that the transcoder accepts it.
std::string KeyPlaylistName(std::string_view keyFileName);

}  // namespace vantrel
