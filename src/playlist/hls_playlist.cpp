#include "playlist/hls_playlist.h"
#include "base/text.h"

#include <charconv>
#include <limits>
#include <map>

#include "base/lines.h"

namespace vantrel {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kIdentityFormat = "identity";

// The lines of the playlist, trimmed; a byte-order mark before the first is ignored.
std::vector<std::string_view> PlaylistLines(std::string_view text) {
  if (text.starts_with(kByteOrderMark)) {
    text.remove_prefix(kByteOrderMark.size());
  }
  std::vector<std::string_view> lines;
  for (const TextLine& line : SplitLines(text)) {
    lines.push_back(Trim(line.content));
  }
  return lines;
}

// The attribute part of a tag line when the line is that tag: "#EXT-X-KEY:..." gives "...".
std::optional<std::string_view> TagValue(std::string_view line, std::string_view tag) {
  if (!line.starts_with(tag)) {
    return {};
  }
  line.remove_prefix(tag.size());
  if (line.empty()) {
    return line;
  }
  if (line.front() != ':') {
    return {};  // a longer tag that starts alike
  }
  return line.substr(1);
}

// Longer than any video; past it a "duration" is not one and would overflow the whole
// seconds of the merge input's target duration.
constexpr double kLongestDuration = 1e9;

// The decimal-floating-point (RFC 8216 section 4.2) a duration starts with, in seconds:
// digits with an optional fraction; what follows it is ignored, as players do. No sign,
// "inf" or "nan": those, and what is not a number, read as 0, as an absent duration does.
double ReadDuration(std::string_view text) {
  text = Trim(text);
  double value = 0;
  const auto [end, error] =
      std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
  if (error != std::errc() || end == text.data() || !(value >= 0 && value <= kLongestDuration)) {
    return 0;
  }
  return value;
}

// A decimal-integer (RFC 8216 section 4.2): digits only, within 64 bits; none otherwise.
std::optional<std::int64_t> ReadDecimal(std::string_view text) {
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || text.front() == '-' || error != std::errc() ||
      end != text.data() + text.size()) {
    return std::nullopt;
  }
  return value;
}

// "n[@o]"; without "@o" the range follows the previous range of the same resource. A range
// that is not one (negative, not a number, past 64 bits) comes back empty, which no server
// can answer, so its segment fails instead of fetching something else.
ByteRange ReadByteRange(std::string_view text, std::optional<ByteRange> previous) {
  const std::size_t at = text.find('@');
  const std::optional<std::int64_t> length = ReadDecimal(Trim(text.substr(0, at)));
  std::optional<std::int64_t> offset = 0;
  if (at != std::string_view::npos) {
    offset = ReadDecimal(Trim(text.substr(at + 1)));
  } else if (previous) {
    offset = previous->offset <= std::numeric_limits<std::int64_t>::max() - previous->length
                 ? std::optional(previous->offset + previous->length)
                 : std::nullopt;
  }
  if (!length || !offset || *offset > std::numeric_limits<std::int64_t>::max() - *length) {
    return {};
  }
  return {*length, *offset};
}

bool IsUriLine(std::string_view line) {
  return !line.empty() && line.front() != '#';
}

template <typename Item>
std::size_t IndexOf(std::vector<Item>& items, const Item& item) {
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (items[i] == item) {
      return i;
    }
  }
  items.push_back(item);
  return items.size() - 1;
}

}  // namespace

std::optional<std::string> AttributeValue(std::string_view attributes, std::string_view name) {
  std::size_t at = 0;
  while (at < attributes.size()) {
    const std::size_t equals = attributes.find('=', at);
    if (equals == std::string_view::npos) {
      return {};
    }
    const std::string_view key = Trim(attributes.substr(at, equals - at));
    std::size_t end = equals + 1;
    std::string_view value;
    if (end < attributes.size() && attributes[end] == '"') {
      const std::size_t close = attributes.find('"', end + 1);
      const std::size_t stop = close == std::string_view::npos ? attributes.size() : close;
      value = attributes.substr(end + 1, stop - end - 1);
      end = attributes.find(',', stop);
    } else {
      end = attributes.find(',', equals + 1);
      value = Trim(attributes.substr(
          equals + 1, end == std::string_view::npos ? std::string_view::npos : end - equals - 1));
    }
    if (key == name) {
      return std::string(value);
    }
    if (end == std::string_view::npos) {
      return {};
    }
    at = end + 1;
  }
  return {};
}

bool IsMasterPlaylist(std::string_view text) {
  for (std::string_view line : PlaylistLines(text)) {
    if (TagValue(line, "#EXT-X-STREAM-INF")) {
      return true;
    }
  }
  return false;
}

MediaPlaylist ReadMediaPlaylist(std::string_view text) {
  MediaPlaylist playlist;
  // The keys in effect, one per KEYFORMAT: a key line replaces only the key of its format.
  std::map<std::string, SegmentKey> keys;
  std::optional<InitSection> init;
  std::optional<std::string_view> pendingRange;  // "n[@o]"
  double duration = 0;
  bool segmentOpen = false;  // an #EXTINF waits for its URI line
  bool discontinuity = false;
  bool sequenceSet = false;
  for (std::string_view line : PlaylistLines(text)) {
    if (auto value = TagValue(line, "#EXTINF")) {
      duration = ReadDuration(value->substr(0, value->find(',')));
      segmentOpen = true;
    } else if (auto range = TagValue(line, "#EXT-X-BYTERANGE")) {
      pendingRange = range;
    } else if (auto attributes = TagValue(line, "#EXT-X-KEY")) {
      SegmentKey next{AttributeValue(*attributes, "METHOD").value_or(""),
                      AttributeValue(*attributes, "URI").value_or(""),
                      AttributeValue(*attributes, "IV").value_or("")};
      if (next.method == "NONE") {
        keys.clear();
      } else {
        keys[AttributeValue(*attributes, "KEYFORMAT").value_or(std::string(kIdentityFormat))] =
            next;
      }
    } else if (auto map = TagValue(line, "#EXT-X-MAP")) {
      InitSection section{AttributeValue(*map, "URI").value_or(""), {}};
      if (const auto mapRange = AttributeValue(*map, "BYTERANGE")) {
        section.byteRange = ReadByteRange(*mapRange, {});
      }
      init = section;
    } else if (TagValue(line, "#EXT-X-DISCONTINUITY")) {
      discontinuity = true;
    } else if (auto sequence = TagValue(line, "#EXT-X-MEDIA-SEQUENCE")) {
      if (!sequenceSet && playlist.segments.empty()) {
        playlist.mediaSequence = ReadDecimal(Trim(*sequence)).value_or(0);
        sequenceSet = true;
      }
    } else if (auto target = TagValue(line, "#EXT-X-TARGETDURATION")) {
      playlist.targetDuration = ReadDuration(*target);
    } else if (TagValue(line, "#EXT-X-ENDLIST")) {
      playlist.endList = true;
    } else if (IsUriLine(line) && segmentOpen) {
      MediaSegment segment;
      segment.uri = line;
      segment.duration = duration;
      if (pendingRange) {
        // An omitted offset follows the previous segment's range of the same resource.
        const MediaSegment* previous =
            playlist.segments.empty() ? nullptr : &playlist.segments.back();
        const bool follows = previous && previous->uri == segment.uri;
        segment.byteRange =
            ReadByteRange(*pendingRange, follows ? previous->byteRange : std::nullopt);
      }
      for (const auto& [format, key] : keys) {
        const std::size_t index = IndexOf(playlist.keys, key);
        // The key a player of plain HLS uses is the one of the identity format.
        if (!segment.key || format == kIdentityFormat) {
          segment.key = index;
        }
      }
      if (init) {
        segment.init = IndexOf(playlist.inits, *init);
      }
      segment.discontinuity = discontinuity;
      // Numbers wrap past 64 bits rather than overflow; no real playlist comes near.
      segment.sequence = static_cast<std::int64_t>(
          static_cast<std::uint64_t>(playlist.mediaSequence) + playlist.segments.size());
      playlist.segments.push_back(std::move(segment));
      segmentOpen = false;
      pendingRange.reset();
      discontinuity = false;
    }
  }
  return playlist;
}

MasterPlaylist ReadMasterPlaylist(std::string_view text) {
  MasterPlaylist playlist;
  std::optional<Variant> pending;
  for (std::string_view line : PlaylistLines(text)) {
    if (auto attributes = TagValue(line, "#EXT-X-STREAM-INF")) {
      Variant variant;
      variant.bandwidth =
          ReadDecimal(AttributeValue(*attributes, "BANDWIDTH").value_or("")).value_or(0);
      variant.resolution = AttributeValue(*attributes, "RESOLUTION").value_or("");
      variant.codecs = AttributeValue(*attributes, "CODECS").value_or("");
      variant.audioGroup = AttributeValue(*attributes, "AUDIO").value_or("");
      pending = variant;
    } else if (auto media = TagValue(line, "#EXT-X-MEDIA")) {
      Rendition rendition;
      rendition.type = AttributeValue(*media, "TYPE").value_or("");
      rendition.group = AttributeValue(*media, "GROUP-ID").value_or("");
      rendition.name = AttributeValue(*media, "NAME").value_or("");
      rendition.language = AttributeValue(*media, "LANGUAGE").value_or("");
      rendition.isDefault = AttributeValue(*media, "DEFAULT").value_or("") == "YES";
      rendition.uri = AttributeValue(*media, "URI").value_or("");
      playlist.renditions.push_back(std::move(rendition));
    } else if (IsUriLine(line) && pending) {
      pending->uri = line;
      playlist.variants.push_back(std::move(*pending));
      pending.reset();
    }
  }
  return playlist;
}

std::optional<IvBytes> ReadIvAttribute(std::string_view text) {
  // RFC 8216 4.3.2.4: the IV is a hexadecimal-sequence of 128 bits.
  if (text.size() != 2 + 2 * sizeof(IvBytes) || text[0] != '0' ||
      (text[1] != 'x' && text[1] != 'X')) {
    return std::nullopt;
  }
  IvBytes iv{};
  for (std::size_t i = 0; i < iv.size(); ++i) {
    const int high = HexDigitValue(text[2 + 2 * i]);
    const int low = HexDigitValue(text[3 + 2 * i]);
    if (high < 0 || low < 0) {
      return std::nullopt;
    }
    iv[i] = static_cast<unsigned char>(high * 16 + low);
  }
  return iv;
}

}  // namespace vantrel
