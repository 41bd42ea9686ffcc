// The merge input: the bytes are a media playlist fetched from http://h/p/index.m3u8; it is
// planned, named and written anew as LocalMediaPlaylistText. In the written text every URI
// line (a line neither blank nor starting with "#") is the local name of the segment at its
// place, every #EXT-X-KEY URI is a key entry's local name in its ".m3u8" form and every
// #EXT-X-MAP URI an init entry's local name, so the transcoder reads only files of the task
// folder. Read back, the text gives one segment per segment planned.

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/naming.h"
#include "fuzz_support.h"
#include "playlist/download_plan.h"
#include "playlist/hls_playlist.h"

namespace {

constexpr std::string_view kPlaylistAddress = "http://h/p/index.m3u8";

std::string_view AttributesOf(std::string_view line, std::string_view tag) {
  return line.substr(tag.size() + 1);  // after "tag:"
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view fetched = vantrel::fuzz::AsText(data, size);
  const vantrel::MediaSource source{std::string(kPlaylistAddress),
                                    vantrel::ReadMediaPlaylist(fetched)};
  const vantrel::DownloadPlan plan = vantrel::PlanDownload({source});
  VANTREL_FUZZ_CHECK(plan.media.size() == 1);
  const vantrel::MediaPlan& media = plan.media.front();
  VANTREL_FUZZ_CHECK(media.keyEntries.size() == media.playlist.keys.size());
  VANTREL_FUZZ_CHECK(media.initEntries.size() == media.playlist.inits.size());
  VANTREL_FUZZ_CHECK(media.segmentEntries.size() == media.playlist.segments.size());
  for (const std::size_t entry : media.keyEntries) {
    VANTREL_FUZZ_CHECK(entry < plan.entries.size());
  }
  for (const std::size_t entry : media.initEntries) {
    VANTREL_FUZZ_CHECK(entry < plan.entries.size());
  }
  for (const std::size_t entry : media.segmentEntries) {
    VANTREL_FUZZ_CHECK(entry < plan.entries.size());
  }

  const std::vector<std::string> names = vantrel::LocalEntryNames(plan.entries);
  VANTREL_FUZZ_CHECK(names.size() == plan.entries.size());
  std::set<std::string> keyNames;
  std::set<std::string> initNames;
  for (const std::size_t entry : media.keyEntries) {
    keyNames.insert(vantrel::KeyPlaylistName(names[entry]));
  }
  for (const std::size_t entry : media.initEntries) {
    initNames.insert(names[entry]);
  }

  // The line ending of the fetched playlist, as the merge picks it.
  const std::string_view ending = fetched.find("\r\n") != std::string_view::npos ? "\r\n" : "\n";
  const std::string text = vantrel::LocalMediaPlaylistText(media, names, ending);

  std::vector<std::string_view> lines;
  std::string_view rest = text;
  while (!rest.empty()) {
    const std::size_t end = rest.find(ending);
    VANTREL_FUZZ_CHECK(end != std::string_view::npos);  // every line ends with the ending
    lines.push_back(rest.substr(0, end));
    rest.remove_prefix(end + ending.size());
  }

  std::size_t uriLines = 0;
  for (const std::string_view line : lines) {
    VANTREL_FUZZ_CHECK(line.find('\n') == std::string_view::npos);
    if (line.empty()) {
      continue;
    }
    if (line.front() != '#') {
      VANTREL_FUZZ_CHECK(uriLines < media.segmentEntries.size());
      if (uriLines < media.segmentEntries.size()) {
        VANTREL_FUZZ_CHECK(line == names[media.segmentEntries[uriLines]]);
      }
      ++uriLines;
    } else if (line.starts_with("#EXT-X-KEY:")) {
      const auto attributes = AttributesOf(line, "#EXT-X-KEY");
      const auto uri = vantrel::AttributeValue(attributes, "URI");
      if (vantrel::AttributeValue(attributes, "METHOD") != "NONE") {
        VANTREL_FUZZ_CHECK(uri.has_value());
      }
      if (uri) {
        VANTREL_FUZZ_CHECK(keyNames.contains(*uri));
      }
    } else if (line.starts_with("#EXT-X-MAP:")) {
      const auto uri = vantrel::AttributeValue(AttributesOf(line, "#EXT-X-MAP"), "URI");
      VANTREL_FUZZ_CHECK(uri.has_value());
      if (uri) {
        VANTREL_FUZZ_CHECK(initNames.contains(*uri));
      }
    }
  }
  VANTREL_FUZZ_CHECK(uriLines == media.segmentEntries.size());

  // Read back, the merge input lists the same segments under their local names.
  const vantrel::MediaPlaylist local = vantrel::ReadMediaPlaylist(text);
  VANTREL_FUZZ_CHECK(local.segments.size() == media.segmentEntries.size());
  for (std::size_t i = 0; i < local.segments.size() && i < media.segmentEntries.size(); ++i) {
    VANTREL_FUZZ_CHECK(local.segments[i].uri == names[media.segmentEntries[i]]);
    VANTREL_FUZZ_CHECK(!local.segments[i].byteRange.has_value());
  }
  VANTREL_FUZZ_CHECK(local.endList);
  return 0;
}
