/*
 * Thin stat and mkdir wrappers: IsDirectory follows links, PathExists does not, and
 * EnsureDirectory creates each level, then confirms the result with IsDirectory.
 */
#include "base/folders.h"

#include <sys/stat.h>

#include <cerrno>
#include <string>

namespace vantrel {

bool IsDirectory(std::string_view path) {
  struct stat info {};
  return !path.empty() && stat(std::string(path).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool PathExists(std::string_view path) {
  struct stat info {};
  return !path.empty() && lstat(std::string(path).c_str(), &info) == 0;
}

bool EnsureDirectory(std::string_view path) {
  if (path.empty()) {
    return false;
  }
  std::string native(path);
  if (native.back() != '/') {
    native.push_back('/');
  }
  // Each level in turn, from the top; levels that exist are passed over.
  for (std::size_t slash = native.find('/', 1); slash != std::string::npos;
       slash = native.find('/', slash + 1)) {
    // The search starts at 1 so that the leading "/" of an absolute path yields no empty level:
    // "/a/b" makes "/a", then "/a/b".
    const std::string level = native.substr(0, slash);
    if (mkdir(level.c_str(), 0777) != 0 && errno != EEXIST) {
      return false;
    }
  }
  return IsDirectory(path);
}

}  // namespace vantrel
