/*
 * Splits GBK paths into folder, name and extension, and renames files using that split.
 * ExtensionStart is the shared cut point, so ExtensionOfPath, FileNameOfPath, ChangeFileExtension
 * and KeyPlaylistName agree on what an extension is. Every rename here goes through RenameIfValid,
 * which checks the new path before RenameFile runs.
 */
#include "runtime/naming.h"

#include "runtime/files.h"

namespace vantrel {
namespace {

// The byte offset where the last path element begins.
std::size_t LastElementStart(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? 0 : slash + 1;
}

// The offset of the extension's dot in path, or path.size() when there is none.
std::size_t ExtensionStart(std::string_view path) {
  std::size_t dot = path.size();
  // Steps over whole characters, so a second byte is not tested. The last dot wins, and a later
  // blank cancels it, so "/d/a.b c" has no extension.
  for (std::size_t i = LastElementStart(path); i < path.size();
       i += IsLeadByte(static_cast<unsigned char>(path[i])) ? 2 : 1) {
    if (path[i] == '.') {
      dot = i;
    } else if (path[i] == ' ') {
      dot = path.size();  // an extension holds no blank
    }
  }
  return dot;
}

}  // namespace

Text EnsureTrailingBackslash(std::string_view folder) {
  if (!folder.empty() && folder.back() == '/') {
    return Text(folder);
  }
  return ConcatText(folder, "/");
}

Text ExtensionOfPath(std::string_view path) {
  return Text(path.substr(ExtensionStart(path)));
}

Text FileNameOfPath(std::string_view path, bool withExtension) {
  const std::size_t start = LastElementStart(path);
  const std::size_t end = withExtension ? path.size() : ExtensionStart(path);
  return Text(path.substr(start, end - start));
}

bool HasIllegalNameChar(std::string_view text) {
  return text.find_first_of("?/\\<>*|:\"") != std::string_view::npos;
}

bool IsValidFilePath(std::string_view path, bool allowNoExtension) {
  if (path.empty() || path.front() != '/') {
    return false;
  }
  const Text name = FileNameOfPath(path, kWithExtension);
  if (name.empty() || HasIllegalNameChar(name)) {
    return false;
  }
  if (!allowNoExtension) {
    // dot is 1-based: ".txt" gives 1 and "a." gives 2 of length 2, so both are refused, while
    // "a.b" passes.
    const int dot = FindTextBackward(name, ".");
    return dot >= 2 && dot < TextLength(name);
  }
  return true;
}

bool RenameIfValid(std::string_view oldPath, std::string_view newPath) {
  return IsValidFilePath(newPath) && RenameFile(oldPath, newPath);
}

bool ChangeFileExtension(std::string_view path, std::string_view newExtension) {
  // Only the extension part of the argument counts: "mp4" yields "" and "." yields ".", both
  // refused below, while "x.mp4" yields ".mp4".
  const Text extension = ExtensionOfPath(newExtension);
  if (extension.size() < 2) {
    return false;
  }
  const Text newPath = ConcatText(path.substr(0, ExtensionStart(path)), extension);
  return RenameIfValid(path, newPath);
}

Text KeyPlaylistName(std::string_view keyFileName) {
  // "key.bin" becomes "key.m3u8", and "key" becomes "key.m3u8" too.
  return ConcatText(keyFileName.substr(0, ExtensionStart(keyFileName)), ".m3u8");
}

}  // namespace vantrel
