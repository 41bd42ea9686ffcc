#pragma once

// Reading HLS playlists as RFC 8216 defines them. A media segment is the next URI line after
// its #EXTINF, whatever tags stand between; each segment carries the byte range, the key and
// the init section in effect for it. A master playlist lists variants (#EXT-X-STREAM-INF and
// the URI line after it) and renditions (#EXT-X-MEDIA). URIs are kept as the playlist writes
// them (trimmed of surrounding white space, variables of #EXT-X-DEFINE substituted);
// resolving them is the caller's. What makes a playlist unusable as written (a byte range
// with no place to start, a map without URI, a DRM key, an undefined variable, an address
// that cannot be fetched) is reported with its line, and the reading goes on, so the rest
// of the playlist can still be looked at.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

#include "base/text.h"

namespace vantrel {

struct ByteRange {
  std::int64_t length = 0;
  std::int64_t offset = 0;  // the implicit offset already filled in
  bool operator==(const ByteRange&) const = default;
};

// An #EXT-X-KEY as written: METHOD, URI and IV ("" when absent). METHOD=NONE ends encryption.
struct SegmentKey {
  std::string method;
  std::string uri;
  std::string iv;
  bool operator==(const SegmentKey&) const = default;
};

// An #EXT-X-MAP: the init section's URI and its optional byte range.
struct InitSection {
  std::string uri;
  std::optional<ByteRange> byteRange;
  bool operator==(const InitSection&) const = default;
};

struct MediaSegment {
  std::string uri;
  double duration = 0;
  std::optional<ByteRange> byteRange;
  // Index into MediaPlaylist::keys of the key in effect (of the identity KEYFORMAT when keys
  // of several formats are); none when clear.
  std::optional<std::size_t> key;
  std::optional<std::size_t> init;  // index into MediaPlaylist::inits
  bool discontinuity = false;       // an #EXT-X-DISCONTINUITY stands before it
  std::int64_t sequence = 0;        // its media sequence number
};

// The first reason a playlist cannot be downloaded as written, with its line (from 1).
struct PlaylistProblem {
  std::size_t line = 0;
  std::string reason;
};

// "播放列表第 12 行：<reason>", for the log and the result.
std::string ProblemText(const PlaylistProblem& problem);

// The variables of #EXT-X-DEFINE, by name.
using Definitions = std::map<std::string, std::string, std::less<>>;

// Where a playlist came from: its address (for QUERYPARAM definitions and to tell whether its
// addresses can be fetched; none is checked when empty) and, for a media playlist, the
// definitions of the master playlist that named it (for IMPORT).
struct PlaylistOrigin {
  std::string_view address{};
  const Definitions* imported = nullptr;
};

struct MediaPlaylist {
  std::vector<MediaSegment> segments;
  std::vector<SegmentKey> keys;    // each distinct key line in effect for a segment, any format
  std::vector<InitSection> inits;  // each distinct init section in effect for a segment
  bool endList = false;            // #EXT-X-ENDLIST: the playlist will not grow
  std::int64_t mediaSequence = 0;  // #EXT-X-MEDIA-SEQUENCE
  std::string title;               // #PLAYLIST:, the extended M3U title; "" when absent
  double targetDuration = 0;       // #EXT-X-TARGETDURATION
  std::optional<PlaylistProblem> problem;
};

struct Variant {
  std::string uri;
  std::int64_t bandwidth = 0;
  std::string resolution;  // "1280x720", "" when absent
  std::string codecs;
  std::string audioGroup;       // the AUDIO attribute, "" when absent
  double frameRate = 0;         // FRAME-RATE, frames per second; 0 when absent or no number
  std::string subtitleGroup{};  // the SUBTITLES attribute, "" when absent or NONE
};

struct Rendition {
  std::string type;  // AUDIO, VIDEO, SUBTITLES, CLOSED-CAPTIONS
  std::string group;
  std::string name;
  std::string language;
  bool isDefault = false;
  std::string uri;  // "" when the rendition is carried in the variant itself
};

struct MasterPlaylist {
  std::vector<Variant> variants;
  std::vector<Rendition> renditions;
  // The session data "com.apple.hls.title", else #PLAYLIST:; "" when absent.
  std::string title;
  Definitions definitions;  // what its media playlists may IMPORT
  std::optional<PlaylistProblem> problem;
};

// True when the text lists variants (#EXT-X-STREAM-INF).
bool IsMasterPlaylist(std::string_view text);

MediaPlaylist ReadMediaPlaylist(std::string_view text, const PlaylistOrigin& origin = {});
MasterPlaylist ReadMasterPlaylist(std::string_view text, const PlaylistOrigin& origin = {});

// The 128 bits of an AES-128 key or IV.
using IvBytes = std::array<unsigned char, 16>;

// The bytes of an IV attribute's value: "0x" or "0X" and exactly 32 hexadecimal digits of
// either case (RFC 8216 4.3.2.4). Nothing for any other text (no blanks, quotes or sign are
// skipped).
std::optional<IvBytes> ReadIvAttribute(std::string_view text);

// The value of one attribute of a tag's attribute list (`NAME=value,NAME="a,b"`), quotes
// removed; none when absent.
std::optional<std::string> AttributeValue(std::string_view attributes, std::string_view name);

}  // namespace vantrel
