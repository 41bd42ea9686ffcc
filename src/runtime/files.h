#pragma once

// Files and folders. Paths are GBK texts and are converted to UTF-8 for the system; the folder
// separator is "/". Failures are values: an empty buffer, false. Callable from any thread.

#include <initializer_list>
#include <string_view>

#include "runtime/bytes.h"
#include "runtime/text.h"

namespace vantrel {

// Folder of the running executable, without a trailing "/".
Text ProgramDirectory();
Text ProgramFileName();

// True when at least one file or folder matches; "*" and "?" are wildcards in the last part.
bool FileExists(std::string_view path);

// The whole file; empty when it is missing, unreadable or empty.
Bytes ReadWholeFile(std::string_view path);

// Creates or replaces the file with the buffers in order. The bytes go to a temporary file
// beside it that replaces the target only once every write succeeded, so a failed write (a
// full disk) returns false and never leaves a file that looks complete.
bool WriteWholeFile(std::string_view path, std::initializer_list<std::string_view> parts);
bool WriteWholeFile(std::string_view path, const Bytes& bytes);

// Fails when the new path exists.
bool RenameFile(std::string_view oldPath, std::string_view newPath);

// Empties the folder depth first and removes it; true when the folder itself was removed.
// Leading spaces are skipped; an empty path and the root "/" are refused. Symbolic links are
// removed, never followed, so nothing outside the folder is touched.
bool RemoveDirectoryTree(std::string_view path);

}  // namespace vantrel
