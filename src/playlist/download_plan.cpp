#include "playlist/download_plan.h"

#include <cstdio>
#include <map>
#include <set>

#include "base/naming.h"
#include "playlist/segment_file_name.h"
#include "playlist/url.h"

namespace vantrel {
namespace {

// The extensions the transcoder opens through a playlist, the playlist's own aside.
const std::set<std::string> kMediaExtensions = {
    ".3gp", ".aac", ".avi", ".ac3", ".eac3", ".flac", ".mkv",   ".m4a",    ".m4s",
    ".m4v", ".mpg", ".mov", ".mp2", ".mp3",  ".mp4",  ".mpeg",  ".mpegts", ".ogg",
    ".ogv", ".oga", ".ts",  ".vob", ".vtt",  ".wav",  ".webvtt"};
// Those an fMP4 init section or fragment may keep.
const std::set<std::string> kFragmentExtensions = {".mp4", ".m4s", ".m4a", ".m4v", ".mov"};

// The name with `extension` unless it already ends in one of `allowed`.
std::string WithExtensionFrom(const std::string& name, const std::set<std::string>& allowed,
                              std::string_view extension) {
  const std::string current = ExtensionOfPath(name);
  if (allowed.contains(ToLower(current))) {
    return name;
  }
  return ConcatText(std::string_view(name).substr(0, name.size() - current.size()), extension);
}

std::string CandidateName(const PlannedEntry& entry) {
  const std::string piece = SegmentFileName(entry.url);
  const std::string safe =
      SafeFileName(std::string_view(piece).substr(0, piece.find_first_of("?#")));
  switch (entry.kind) {
    case EntryKind::kPlaylist:
      return WithExtensionFrom(safe, {".m3u8"}, ".m3u8");
    case EntryKind::kKey:
      return safe;
    case EntryKind::kInit:
      return WithExtensionFrom(safe, kFragmentExtensions, ".mp4");
    case EntryKind::kSegment:
      return entry.fragmented ? WithExtensionFrom(safe, kFragmentExtensions, ".m4s")
                              : WithExtensionFrom(safe, kMediaExtensions, ".ts");
  }
  return safe;
}

// Adds the entry unless an equal one (same address, same range) is planned already.
class EntryList {
 public:
  explicit EntryList(std::vector<PlannedEntry>& entries) : entries_(entries) {}

  std::size_t Add(PlannedEntry entry, bool shared) {
    const std::string rangeKey = entry.byteRange ? std::to_string(entry.byteRange->offset) + "+" +
                                                       std::to_string(entry.byteRange->length)
                                                 : "";
    const std::string key = ConcatText(entry.url, "#", rangeKey);
    if (shared) {
      if (const auto found = known_.find(key); found != known_.end()) {
        return found->second;
      }
    }
    entries_.push_back(std::move(entry));
    if (shared) {
      known_.emplace(key, entries_.size() - 1);
    }
    return entries_.size() - 1;
  }

 private:
  std::vector<PlannedEntry>& entries_;
  std::map<std::string, std::size_t> known_;
};

constexpr bool kShared = true;
constexpr bool kOwn = false;

std::string FormatDuration(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6f", seconds);
  std::string result = text;
  while (result.back() == '0') {
    result.pop_back();
  }
  if (result.back() == '.') {
    result.pop_back();
  }
  return result;
}

}  // namespace

DownloadPlan PlanDownload(const std::vector<MediaSource>& sources) {
  DownloadPlan plan;
  EntryList entries(plan.entries);
  for (const MediaSource& source : sources) {
    MediaPlan media;
    media.playlist = source.playlist;
    media.role = source.role;
    media.language = source.language;
    media.name = source.name;
    const auto resolve = [&](const std::string& uri) { return ResolveUrl(source.url, uri); };
    media.playlistEntry = entries.Add({source.url, EntryKind::kPlaylist, {}, false}, kOwn);
    for (const SegmentKey& key : source.playlist.keys) {
      media.keyEntries.push_back(
          entries.Add({resolve(key.uri), EntryKind::kKey, {}, false}, kShared));
    }
    for (const InitSection& init : source.playlist.inits) {
      media.initEntries.push_back(
          entries.Add({resolve(init.uri), EntryKind::kInit, init.byteRange, false}, kShared));
    }
    for (const MediaSegment& segment : source.playlist.segments) {
      media.segmentEntries.push_back(entries.Add(
          {resolve(segment.uri), EntryKind::kSegment, segment.byteRange, segment.init.has_value()},
          kOwn));
    }
    plan.media.push_back(std::move(media));
  }
  return plan;
}

std::vector<std::string> LocalEntryNames(const std::vector<PlannedEntry>& entries) {
  std::vector<std::string> candidates;
  std::vector<std::size_t> keys;
  candidates.reserve(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    candidates.push_back(CandidateName(entries[i]));
    if (entries[i].kind == EntryKind::kKey) {
      keys.push_back(i);
    }
  }
  return UniqueFileNames(candidates, keys);
}

std::string LocalMediaPlaylistText(const MediaPlan& media,
                                   const std::vector<std::string>& localNames,
                                   std::string_view lineEnding) {
  const MediaPlaylist& playlist = media.playlist;
  std::string text;
  const auto line = [&](auto&&... parts) {
    (text.append(parts), ...);
    text.append(lineEnding);
  };
  line("#EXTM3U");
  line("#EXT-X-VERSION:", playlist.inits.empty() ? "3" : "6");
  line("#EXT-X-TARGETDURATION:",
       std::to_string(static_cast<long long>(playlist.targetDuration + 0.999)));
  line("#EXT-X-MEDIA-SEQUENCE:", std::to_string(playlist.mediaSequence));
  line("#EXT-X-PLAYLIST-TYPE:VOD");
  std::optional<std::size_t> init;
  for (std::size_t i = 0; i < playlist.segments.size(); ++i) {
    const MediaSegment& segment = playlist.segments[i];
    if (segment.discontinuity) {
      line("#EXT-X-DISCONTINUITY");
    }
    if (segment.init && segment.init != init) {
      line("#EXT-X-MAP:URI=\"", localNames[media.initEntries[*segment.init]], "\"");
      init = segment.init;
    }
    line("#EXTINF:", FormatDuration(segment.duration), ",");
    line(localNames[media.segmentEntries[i]]);
  }
  line("#EXT-X-ENDLIST");
  return text;
}

}  // namespace vantrel
