#pragma once

// What a download fetches and how the merge input is written from it. The entries are, per
// media playlist read (the variant's, then its audio rendition's when it has one, then its
// subtitle renditions'): the
// playlist, each distinct key, each distinct init section, then the segments; a byte range of
// one file is an entry of its own. Every entry has a local name in the task folder that ends
// in an extension the transcoder accepts for its kind, whatever the server's name was.

#include <optional>
#include <string_view>
#include <vector>

#include "base/text.h"
#include "playlist/hls_playlist.h"

namespace vantrel {

enum class EntryKind { kPlaylist, kKey, kInit, kSegment };

struct PlannedEntry {
  std::string url;
  EntryKind kind = EntryKind::kSegment;
  std::optional<ByteRange> byteRange;
  bool fragmented = false;  // an fMP4 segment (it has an init section)
};

// What a media playlist is to the video: its pictures, its separate audio, or a subtitle
// track, which the merge joins into a WebVTT file of its own.
enum class MediaRole { kVariant, kAudio, kSubtitles };

// One media playlist's share of the entries, by index into DownloadPlan::entries.
struct MediaPlan {
  MediaPlaylist playlist;
  MediaRole role = MediaRole::kVariant;
  std::string language{};  // a subtitle rendition's LANGUAGE ("en", "zh-Hans"); "" when absent
  std::string name{};      // a subtitle rendition's NAME
  std::size_t playlistEntry = 0;
  std::vector<std::size_t> keyEntries;      // per playlist.keys
  std::vector<std::size_t> initEntries;     // per playlist.inits
  std::vector<std::size_t> segmentEntries;  // per playlist.segments
};

// A media playlist as read, with the address it came from, and what it is to the video.
struct MediaSource {
  std::string url;
  MediaPlaylist playlist;
  MediaRole role = MediaRole::kVariant;
  std::string language{};
  std::string name{};
};

struct DownloadPlan {
  std::vector<PlannedEntry> entries;
  // The variant's first, then the audio rendition's, then the subtitle renditions'.
  std::vector<MediaPlan> media;
};

// The entries of the given media playlists, addresses resolved against each playlist's own.
// A key or an init section that several playlists share is fetched once.
DownloadPlan PlanDownload(const std::vector<MediaSource>& sources);

// The local name of each entry: the safe form of the address's last piece without query and
// fragment, given the extension its kind needs, unique within the task ignoring ASCII case
// ("_2", "_3"... before the extension). A key also keeps its name with ".m3u8" free, since
// the key is renamed so before the merge.
std::vector<std::string> LocalEntryNames(const std::vector<PlannedEntry>& entries);

// The merge input for one media playlist: every init section and segment named by its local
// file, no byte ranges and no keys (the workers store encrypted pieces decrypted).
// `lineEnding` is the one the fetched playlist used.
std::string LocalMediaPlaylistText(const MediaPlan& media,
                                   const std::vector<std::string>& localNames,
                                   std::string_view lineEnding);

}  // namespace vantrel
