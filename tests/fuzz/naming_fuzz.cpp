// Local file names: every line of the input is an entry's address; a line starting with "K:"
// is a key, "I:" an init section, "P:" a playlist, "F:" an fMP4 segment, any other a segment.
// The names LocalEntryNames gives must each be a file name the disk takes: not empty, no "/",
// no control byte, not "." or "..", at most 255 bytes in UTF-8 (the form the file system
// sees, from ToUtf8); unique after ToUtf8 and ASCII lower-casing, counting a key's ".m3u8"
// name too, since the key is renamed so before the merge; with the extension the entry's kind
// needs. SafeFileName alone gives a name of at most 200 UTF-8 bytes free of the characters
// its header lists, with no run of dots and no leading dot, which it leaves as it is;
// UniqueFileNames alone gives names unique ignoring ASCII case.

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/naming.h"
#include "fuzz_support.h"
#include "playlist/download_plan.h"
#include "playlist/segment_file_name.h"

namespace {

using vantrel::EntryKind;
using vantrel::fuzz::AsciiLower;

// A name the file system takes.
void CheckDiskName(const std::string& name) {
  VANTREL_FUZZ_CHECK(!name.empty());
  VANTREL_FUZZ_CHECK(name.find('/') == std::string::npos);
  VANTREL_FUZZ_CHECK(!vantrel::fuzz::HasControlByte(name));
  VANTREL_FUZZ_CHECK(name != "." && name != "..");
  VANTREL_FUZZ_CHECK(name.size() <= 255);
}

bool EndsWithIgnoringCase(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() &&
         AsciiLower(text.substr(text.size() - suffix.size())) == AsciiLower(suffix);
}

void CheckSafeFileName(std::string_view line) {
  const std::string safe = vantrel::SafeFileName(line);
  const std::string& disk = safe;
  VANTREL_FUZZ_CHECK(!safe.empty());
  VANTREL_FUZZ_CHECK(vantrel::fuzz::IsValidUtf8(safe));
  VANTREL_FUZZ_CHECK(disk.size() <= 200);
  VANTREL_FUZZ_CHECK(disk.find_first_of("/\\?<>*|:\"") == std::string::npos);
  VANTREL_FUZZ_CHECK(!vantrel::fuzz::HasControlByte(disk));
  VANTREL_FUZZ_CHECK(disk.find("..") == std::string::npos);
  VANTREL_FUZZ_CHECK(disk.front() != '.');
  VANTREL_FUZZ_CHECK(vantrel::SafeFileName(safe) == safe);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<vantrel::PlannedEntry> entries;
  std::vector<std::string> candidates;
  std::vector<std::size_t> keyPositions;
  for (std::string_view line : vantrel::fuzz::SplitAt(vantrel::fuzz::AsText(data, size), '\n')) {
    vantrel::PlannedEntry entry;
    if (line.size() >= 2 && line[1] == ':' &&
        std::string_view("KIPF").find(line[0]) != std::string_view::npos) {
      entry.kind = line[0] == 'K'   ? EntryKind::kKey
                   : line[0] == 'I' ? EntryKind::kInit
                   : line[0] == 'P' ? EntryKind::kPlaylist
                                    : EntryKind::kSegment;
      entry.fragmented = line[0] == 'F';
      line.remove_prefix(2);
    }
    entry.url = line;
    if (entry.kind == EntryKind::kKey) {
      keyPositions.push_back(entries.size());
    }
    entries.push_back(entry);
    candidates.emplace_back(line);
    CheckSafeFileName(line);
  }

  const std::vector<std::string> names = vantrel::LocalEntryNames(entries);
  VANTREL_FUZZ_CHECK(names.size() == entries.size());
  std::set<std::string> taken;  // the UTF-8 forms, lower-cased
  for (std::size_t i = 0; i < names.size() && i < entries.size(); ++i) {
    const std::string& name = names[i];
    CheckDiskName(name);
    VANTREL_FUZZ_CHECK(taken.insert(AsciiLower(name)).second);
    switch (entries[i].kind) {
      case EntryKind::kKey: {
        const std::string renamed = vantrel::KeyPlaylistName(name);
        CheckDiskName(renamed);
        if (AsciiLower(renamed) != AsciiLower(name)) {
          VANTREL_FUZZ_CHECK(taken.insert(AsciiLower(renamed)).second);
        }
        break;
      }
      case EntryKind::kPlaylist:
        VANTREL_FUZZ_CHECK(EndsWithIgnoringCase(name, ".m3u8"));
        break;
      case EntryKind::kInit:
      case EntryKind::kSegment:
        VANTREL_FUZZ_CHECK(!vantrel::ExtensionOfPath(name).empty());
        VANTREL_FUZZ_CHECK(!EndsWithIgnoringCase(name, ".m3u8"));
        break;
    }
  }

  const std::vector<std::string> unique = vantrel::UniqueFileNames(candidates, keyPositions);
  VANTREL_FUZZ_CHECK(unique.size() == candidates.size());
  std::set<std::string> lowered;
  for (const std::string& name : unique) {
    VANTREL_FUZZ_CHECK(lowered.insert(vantrel::ToLower(name)).second);
  }
  return 0;
}
