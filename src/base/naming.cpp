#include "base/naming.h"

#include "base/text.h"

namespace vantrel {
namespace {

// The offset of the extension's dot in path, or path.size() when there is none.
std::size_t ExtensionStart(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  std::size_t dot = path.size();
  for (std::size_t i = slash == std::string_view::npos ? 0 : slash + 1; i < path.size(); ++i) {
    if (path[i] == '.') {
      dot = i;
    } else if (path[i] == ' ') {
      dot = path.size();  // an extension holds no blank
    }
  }
  return dot;
}

}  // namespace

std::string WithTrailingSlash(std::string_view folder) {
  if (!folder.empty() && folder.back() == '/') {
    return std::string(folder);
  }
  return ConcatText(folder, "/");
}

std::string ExtensionOfPath(std::string_view path) {
  return std::string(path.substr(ExtensionStart(path)));
}

std::string KeyPlaylistName(std::string_view keyFileName) {
  return ConcatText(keyFileName.substr(0, ExtensionStart(keyFileName)), ".m3u8");
}

}  // namespace vantrel
