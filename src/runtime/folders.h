#pragma once

// The two folder helpers of the settings store and the download command. Paths are GBK
// texts with "/" as the separator. Any thread.

#include <string_view>

namespace vantrel {

// True when the path names an existing folder (a symbolic link to one counts).
bool IsDirectory(std::string_view path);

// Creates every missing folder along the path, which is taken as a folder whether or not it
// ends in "/". True when the folder exists afterwards.
bool EnsureDirectory(std::string_view path);

}  // namespace vantrel
