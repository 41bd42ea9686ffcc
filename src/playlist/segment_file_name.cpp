#include "playlist/segment_file_name.h"

#include <algorithm>
#include <map>
#include <set>

#include "runtime/encoding.h"
#include "runtime/naming.h"

namespace vantrel {
namespace {

constexpr std::size_t kMaximumNameBytes = 200;
constexpr std::size_t kMaximumExtensionBytes = 16;

bool IsUnsafeByte(unsigned char c) {
  return c < 0x20 || c == 0x7F || Text("/\\?<>*|:\"").find(static_cast<char>(c)) != Text::npos;
}

// A byte that may follow a lead byte in GB18030: the second byte of a two-byte character, or
// the digit of a four-byte one. Anything else means the lead byte starts no character.
bool IsTrailByte(unsigned char c) {
  return (c >= 0x30 && c <= 0x39) || (c >= 0x40 && c <= 0xFE && c != 0x7F);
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

namespace {

// One pass of the cleaning; a cut to the length limit can leave what a second pass cleans.
Text CleanFileName(std::string_view name) {
  Text safe;
  for (std::size_t i = 0; i < name.size();) {
    const auto c = static_cast<unsigned char>(name[i]);
    if (c >= 0x81 && c <= 0xFE && i + 1 < name.size() &&
        IsTrailByte(static_cast<unsigned char>(name[i + 1]))) {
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
  // The file system counts the UTF-8 bytes, where a two-byte GBK character takes three.
  std::size_t length = ToUtf8(safe).size();
  if (length > kMaximumNameBytes) {
    Text extension = ExtensionOfPath(safe);
    if (extension.size() > kMaximumExtensionBytes) {
      extension.clear();
    }
    Text stem = safe.substr(0, safe.size() - extension.size());
    std::size_t budget = stem.size();
    while (length > kMaximumNameBytes && !stem.empty()) {
      budget -= std::min(budget, length - kMaximumNameBytes);
      stem = LeftCharacters(stem, budget);
      length = ToUtf8(stem + extension).size();
    }
    // An extension alone would be a hidden file.
    safe = (stem.empty() ? Text("file") : stem) + extension;
  }
  return safe;
}

}  // namespace

Text SafeFileName(std::string_view name) {
  Text safe = CleanFileName(name);
  // Cleaning again is a no-op but where the cut joined dots or left one in front.
  for (Text again = CleanFileName(safe); again != safe; again = CleanFileName(safe)) {
    safe = again;
  }
  return safe;
}

TextList UniqueFileNames(const TextList& candidates, const std::vector<std::size_t>& keyPositions) {
  const std::set<std::size_t> keys(keyPositions.begin(), keyPositions.end());
  // Names are compared as the file system sees them: in UTF-8, where bytes that are no GB18030
  // character all become U+FFFD, and ignoring ASCII case.
  const auto diskForm = [](const Text& name) {
    // Byte by byte: UTF-8 is no GBK, whose lower-casing would skip the byte after a lead.
    std::string form = ToUtf8(name);
    for (char& c : form) {
      c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return form;
  };
  std::set<std::string> taken;
  std::map<std::string, int> nextNumber;  // per candidate: the first number to try
  const auto isFree = [&](const Text& name) { return !taken.contains(diskForm(name)); };
  TextList names;
  names.reserve(candidates.size());
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    const Text& candidate = candidates[i];
    const bool isKey = keys.contains(i);
    // A key already named ".m3u8" keeps its name when renamed, so only its own name counts.
    const auto renamedIsFree = [&](const Text& keyName) {
      const Text renamed = KeyPlaylistName(keyName);
      return diskForm(renamed) == diskForm(keyName) || isFree(renamed);
    };
    Text name = candidate;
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
