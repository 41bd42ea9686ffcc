#include "playlist/segment_file_name.h"

#include <map>
#include <set>

#include "runtime/naming.h"

namespace vantrel {
namespace {

constexpr std::size_t kMaximumNameBytes = 200;
constexpr std::size_t kMaximumExtensionBytes = 16;

bool IsUnsafeByte(unsigned char c) {
  return c < 0x20 || c == 0x7F || Text("/\\?<>*|:\"").find(static_cast<char>(c)) != Text::npos;
}

Text WithSuffix(std::string_view name, int number) {
  const Text extension = ExtensionOfPath(name);
  return ConcatText(name.substr(0, name.size() - extension.size()), "_", std::to_string(number),
                    extension);
}

}  // namespace

Text SegmentFileName(std::string_view url) {
  const TextList pieces = SplitText(url, "/");
  return pieces.empty() ? Text() : pieces.back();
}

Text SafeFileName(std::string_view name) {
  Text safe;
  for (std::size_t i = 0; i < name.size();) {
    const auto c = static_cast<unsigned char>(name[i]);
    if (IsLeadByte(c) && i + 1 < name.size()) {
      safe.append(name.substr(i, 2));
      i += 2;
      continue;
    }
    if (c == '.' && !safe.empty() && safe.back() == '.') {
      ++i;
      continue;
    }
    safe.push_back(IsUnsafeByte(c) || (IsLeadByte(c)) ? '_' : static_cast<char>(c));
    ++i;
  }
  if (!safe.empty() && safe.front() == '.') {
    safe.front() = '_';
  }
  if (safe.empty()) {
    safe = "file";
  }
  if (safe.size() > kMaximumNameBytes) {
    Text extension = ExtensionOfPath(safe);
    if (extension.size() > kMaximumExtensionBytes) {
      extension.clear();
    }
    safe = LeftCharacters(safe, kMaximumNameBytes - extension.size()) + extension;
  }
  return safe;
}

TextList UniqueFileNames(const TextList& candidates, const std::vector<std::size_t>& keyPositions) {
  const std::set<std::size_t> keys(keyPositions.begin(), keyPositions.end());
  std::set<Text> taken;                   // lower-cased
  std::map<Text, int> nextNumber;         // per lower-cased candidate: the first number to try
  const auto isFree = [&](const Text& name) { return !taken.contains(ToLowerText(name)); };
  TextList names;
  names.reserve(candidates.size());
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    const Text& candidate = candidates[i];
    const bool isKey = keys.contains(i);
    // A key already named ".m3u8" keeps its name when renamed, so only its own name counts.
    const auto renamedIsFree = [&](const Text& keyName) {
      const Text renamed = KeyPlaylistName(keyName);
      return ToLowerText(renamed) == ToLowerText(keyName) || isFree(renamed);
    };
    Text name = candidate;
    int& number = nextNumber.try_emplace(ToLowerText(candidate), 2).first->second;
    if (!isFree(name) || (isKey && !renamedIsFree(name))) {
      // Numbers tried for this candidate before stay taken, so the search goes on from there.
      do {
        name = WithSuffix(candidate, number++);
      } while (!isFree(name) || (isKey && !renamedIsFree(name)));
    }
    taken.insert(ToLowerText(name));
    if (isKey) {
      taken.insert(ToLowerText(KeyPlaylistName(name)));
    }
    names.push_back(name);
  }
  return names;
}

}  // namespace vantrel
