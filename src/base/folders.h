#pragma once

// The folder helpers of the settings store, the download command and the queue. Paths are UTF-8
// with "/" as the separator. Any thread.

#include <string_view>

namespace vantrel {

// True when the path names an existing folder (a symbolic link to one counts).
bool IsDirectory(std::string_view path);

// True when anything is at the path: a file, a folder, a link (even a dangling one).
bool PathExists(std::string_view path);

// Creates every missing folder along the path, which is taken as a folder whether or not it
// ends in "/". True when the folder exists afterwards.
bool EnsureDirectory(std::string_view path);

}  // namespace vantrel
