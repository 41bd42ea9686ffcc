#include "playlist/segment_file_name.h"

#include <algorithm>
#include <map>
#include <set>

#include "base/naming.h"

namespace vantrel {
namespace {

constexpr std::size_t kMaximumNameBytes = 200;
constexpr std::size_t kMaximumExtensionBytes = 16;

bool IsUnsafeByte(unsigned char c) {
  return c < 0x20 || c == 0x7F ||
         std::string_view("/\\?<>*|:\"").find(static_cast<char>(c)) != std::string_view::npos;
}

std::string WithSuffix(std::string_view name, int number) {
  const std::string extension = ExtensionOfPath(name);
  return ConcatText(name.substr(0, name.size() - extension.size()), "_", std::to_string(number),
                    extension);
}

}  // namespace

std::string SegmentFileName(std::string_view url) {
  const std::vector<std::string> pieces = Split(url, "/");
  return pieces.empty() ? std::string() : pieces.back();
}

namespace {

// One pass of the cleaning; a cut to the length limit can leave what a second pass cleans.
std::string CleanFileName(std::string_view name) {
  std::string safe;
  for (std::size_t i = 0; i < name.size();) {
    const auto c = static_cast<unsigned char>(name[i]);
    const std::size_t width = Utf8SequenceLength(name.substr(i));
    if (width > 1) {
      safe.append(name.substr(i, width));
      i += width;
      continue;
    }
    if (c == '.' && !safe.empty() && safe.back() == '.') {
      ++i;
      continue;
    }
    // A byte that starts no UTF-8 character has no place in a name on disk.
    safe.push_back(IsUnsafeByte(c) || width == 0 ? '_' : static_cast<char>(c));
    ++i;
  }
  if (!safe.empty() && safe.front() == '.') {
    safe.front() = '_';
  }
  if (safe.empty()) {
    safe = "file";
  }
  if (safe.size() > kMaximumNameBytes) {
    std::string extension = ExtensionOfPath(safe);
    if (extension.size() > kMaximumExtensionBytes) {
      extension.clear();
    }
    std::string stem = safe.substr(0, safe.size() - extension.size());
    stem = Utf8Prefix(stem, kMaximumNameBytes - std::min(kMaximumNameBytes, extension.size()));
    // An extension alone would be a hidden file.
    safe = (stem.empty() ? std::string("file") : stem) + extension;
  }
  return safe;
}

}  // namespace

std::string SafeFileName(std::string_view name) {
  std::string safe = CleanFileName(name);
  // Cleaning again is a no-op but where the cut joined dots or left one in front.
  for (std::string again = CleanFileName(safe); again != safe; again = CleanFileName(safe)) {
    safe = again;
  }
  return safe;
}

std::vector<std::string> UniqueFileNames(const std::vector<std::string>& candidates,
                                         const std::vector<std::size_t>& keyPositions) {
  const std::set<std::size_t> keys(keyPositions.begin(), keyPositions.end());
  // Names are compared ignoring ASCII case, as a file system that folds case would see them.
  const auto diskForm = [](const std::string& name) { return ToLower(name); };
  std::set<std::string> taken;
  std::map<std::string, int> nextNumber;  // per candidate: the first number to try
  const auto isFree = [&](const std::string& name) { return !taken.contains(diskForm(name)); };
  std::vector<std::string> names;
  names.reserve(candidates.size());
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    const std::string& candidate = candidates[i];
    const bool isKey = keys.contains(i);
    // A key already named ".m3u8" keeps its name when renamed, so only its own name counts.
    const auto renamedIsFree = [&](const std::string& keyName) {
      const std::string renamed = KeyPlaylistName(keyName);
      return diskForm(renamed) == diskForm(keyName) || isFree(renamed);
    };
    std::string name = candidate;
    int& number = nextNumber.try_emplace(diskForm(candidate), 2).first->second;
    if (!isFree(name) || (isKey && !renamedIsFree(name))) {
      // Numbers tried for this candidate before stay taken, so the search goes on from there.
      do {
        name = WithSuffix(candidate, number++);
      } while (!isFree(name) || (isKey && !renamedIsFree(name)));
    }
    taken.insert(diskForm(name));
    if (isKey) {
      taken.insert(diskForm(KeyPlaylistName(name)));
    }
    names.push_back(name);
  }
  return names;
}

}  // namespace vantrel
