#pragma once

// Path and file-name routines of the output side. Paths are GBK texts with "/" as the folder
// separator; an absolute path starts with "/".

#include <string_view>

#include "runtime/text.h"

namespace vantrel {

// The folder text with exactly one trailing "/" added when it has none; "" gives "/".
Text EnsureTrailingBackslash(std::string_view folder);

// The extension of the last path element from its last "." on, dot included; "" when the
// element has no dot or a blank follows the dot.
Text ExtensionOfPath(std::string_view path);

// The last element of the path; "" when the path ends in "/". Without the extension when
// withExtension is false.
// Whether a file name keeps its extension.
inline constexpr bool kWithExtension = true;
inline constexpr bool kWithoutExtension = false;
Text FileNameOfPath(std::string_view path, bool withExtension);

// True when the text holds ? / \ < > * | : or a double quote.
bool HasIllegalNameChar(std::string_view text);

// An absolute path whose last element is not empty and holds none of the characters above;
// with allowNoExtension false the element must also have an extension.
bool IsValidFilePath(std::string_view path, bool allowNoExtension = true);

// Renames when the new path is valid and free; false otherwise, the disk untouched.
bool RenameIfValid(std::string_view oldPath, std::string_view newPath);

// Renames the file to the same name with the extension replaced (or added); false when the
// extension is shorter than 2 bytes, the new path is invalid or taken, or the rename fails.
bool ChangeFileExtension(std::string_view path, std::string_view newExtension);

// The file name with its extension replaced by (or extended with) ".m3u8": the name a key
// file takes so that the transcoder accepts it.
Text KeyPlaylistName(std::string_view keyFileName);

}  // namespace vantrel
