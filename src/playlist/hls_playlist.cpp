#include "playlist/hls_playlist.h"
#include "base/text.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <limits>
#include <map>
#include <unordered_map>

#include "base/lines.h"
#include "playlist/url.h"

namespace vantrel {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kIdentityFormat = "identity";
constexpr std::string_view kAes128 = "AES-128";

// A playlist line: its text, trimmed, and its number from 1.
struct PlaylistLine {
  std::string_view text;
  std::size_t number = 0;
};

// The lines of the playlist; a byte-order mark before the first is ignored.
std::vector<PlaylistLine> PlaylistLines(std::string_view text) {
  if (text.starts_with(kByteOrderMark)) {
    text.remove_prefix(kByteOrderMark.size());
  }
  std::vector<PlaylistLine> lines;
  for (const TextLine& line : SplitLines(text)) {
    lines.push_back({Trim(line.content), lines.size() + 1});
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

// The session data a master playlist names its presentation's title with.
constexpr std::string_view kTitleDataId = "com.apple.hls.title";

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

// A FRAME-RATE (RFC 8216 4.3.4.2): a decimal-floating-point, all of the value; 0 for anything
// else, as when it is absent.
double ReadFrameRate(std::string_view text) {
  double value = 0;
  const auto [end, error] =
      std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || !(value > 0)) {
    return 0;
  }
  return value;
}

// The parts of "n[@o]" as written; a part that is no decimal-integer is none, and so is an
// offset written as "n@" with nothing after it.
struct WrittenRange {
  std::optional<std::int64_t> length{};
  bool hasOffset = false;
  std::optional<std::int64_t> offset{};
};

WrittenRange ReadWrittenRange(std::string_view text) {
  const std::size_t at = text.find('@');
  WrittenRange range{ReadDecimal(Trim(text.substr(0, at)))};
  if (at != std::string_view::npos) {
    range.hasOffset = true;
    range.offset = ReadDecimal(Trim(text.substr(at + 1)));
  }
  return range;
}

// The range from its parts, when it ends within 64 bits.
std::optional<ByteRange> RangeOf(std::int64_t length, std::int64_t offset) {
  if (offset > std::numeric_limits<std::int64_t>::max() - length) {
    return std::nullopt;
  }
  return ByteRange{length, offset};
}

bool IsUriLine(std::string_view line) {
  return !line.empty() && line.front() != '#';
}

// Each distinct item once, found by its text in constant time: a playlist may change its
// key at every one of 100,000 segments.
template <typename Item>
class DistinctItems {
 public:
  explicit DistinctItems(std::vector<Item>& items) : items_(items) {}

  std::size_t IndexOf(const Item& item, const std::string& identity) {
    const auto [found, added] = index_.try_emplace(identity, items_.size());
    if (added) {
      items_.push_back(item);
    }
    return found->second;
  }

 private:
  std::vector<Item>& items_;
  std::unordered_map<std::string, std::size_t> index_;
};

std::string KeyIdentity(const SegmentKey& key) {
  return ConcatText(key.method, "\n", key.uri, "\n", key.iv);
}

std::string InitIdentity(const InitSection& init) {
  return init.byteRange ? ConcatText(init.uri, "\n", std::to_string(init.byteRange->length), "@",
                                     std::to_string(init.byteRange->offset))
                        : init.uri;
}

// The value of a query parameter of `address`, decoded; none when the query lacks it.
std::optional<std::string> QueryParameter(std::string_view address, std::string_view name) {
  address = address.substr(0, address.find('#'));
  const std::size_t question = address.find('?');
  if (question == std::string_view::npos) {
    return std::nullopt;
  }
  for (const std::string& pair : Split(address.substr(question + 1), "&")) {
    const std::size_t equals = pair.find('=');
    if (PercentDecoded(std::string_view(pair).substr(0, equals)) == name) {
      return equals == std::string::npos
                 ? std::string()
                 : PercentDecoded(std::string_view(pair).substr(equals + 1));
    }
  }
  return std::nullopt;
}

// What variables may add to a playlist in all, as much as the largest playlist read.
constexpr std::size_t kMostSubstitutedBytes = std::size_t{64} << 20;

// A variable name of #EXT-X-DEFINE: letters, digits, "-" and "_".
bool IsVariableName(std::string_view name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' || c == '_';
  });
}

// The state of one reading: the line at hand, the variables defined so far, and the first
// problem met.
class Reading {
 public:
  explicit Reading(const PlaylistOrigin& origin) : origin_(origin) {}

  void AtLine(std::size_t number) { line_ = number; }

  // Records the problem unless one of an earlier line is known: a segment's problems are
  // found at its URI line, those of the tags before it included.
  void Problem(std::string reason) { ProblemAt(line_, std::move(reason)); }
  void ProblemAt(std::size_t line, std::string reason) {
    if (!problem_ || line < problem_->line) {
      problem_ = PlaylistProblem{line, std::move(reason)};
    }
  }
  std::optional<PlaylistProblem> TakeProblem() { return std::move(problem_); }

  // An #EXT-X-DEFINE line's attributes; `mayImport` in a media playlist only.
  void Define(std::string_view attributes, bool mayImport) {
    const std::optional<std::string> name = AttributeValue(attributes, "NAME");
    const std::optional<std::string> value = AttributeValue(attributes, "VALUE");
    const std::optional<std::string> import = AttributeValue(attributes, "IMPORT");
    const std::optional<std::string> query = AttributeValue(attributes, "QUERYPARAM");
    std::optional<std::string> defined;
    std::string variable;
    if (name && value && !import && !query) {
      variable = *name;
      defined = value;
    } else if (import && mayImport && !name && !query) {
      variable = *import;
      if (origin_.imported) {
        if (const auto found = origin_.imported->find(variable); found != origin_.imported->end()) {
          defined = found->second;
        }
      }
      if (!defined) {
        Problem(ConcatText("变量 ", ControlBytesEscaped(variable), " 没有在主播放列表中定义"));
        return;
      }
    } else if (query && !name && !import) {
      variable = *query;
      defined = QueryParameter(origin_.address, variable);
      if (!defined) {
        Problem(ConcatText("播放列表地址没有查询参数 ", ControlBytesEscaped(variable)));
        return;
      }
    }
    if (!defined || !IsVariableName(variable)) {
      Problem("#EXT-X-DEFINE 无效");
      return;
    }
    if (!definitions_.try_emplace(variable, std::move(*defined)).second) {
      Problem(ConcatText("变量 ", ControlBytesEscaped(variable), " 重复定义"));
    }
    substituting_ = true;
  }

  // The text with each "{$name}" replaced by its value, once the playlist defines variables
  // (before that, as players read it, the text is taken as written). A name not defined is
  // a problem of the line.
  std::string Substituted(std::string_view text) {
    if (!substituting_ || text.find("{$") == std::string_view::npos) {
      return std::string(text);
    }
    std::string result;
    std::size_t at = 0;
    for (std::size_t open = text.find("{$"); open != std::string_view::npos;
         open = text.find("{$", at)) {
      const std::size_t close = text.find('}', open + 2);
      const std::string_view name = close == std::string_view::npos
                                        ? std::string_view()
                                        : text.substr(open + 2, close - open - 2);
      result.append(text.substr(at, open - at));
      const auto found = IsVariableName(name) ? definitions_.find(name) : definitions_.end();
      if (found == definitions_.end()) {
        if (IsVariableName(name)) {
          Problem(ConcatText("变量 ", name, " 没有定义"));
        }
        result.append("{$");
        at = open + 2;
        continue;
      }
      // Values are not substituted again, but one value used many times could still make
      // a playlist of a few megabytes take gigabytes.
      substitutedBytes_ += found->second.size();
      if (substitutedBytes_ > kMostSubstitutedBytes) {
        Problem("变量替换后的内容过大");
        substituting_ = false;
        return std::string(text);
      }
      result.append(found->second);
      at = close + 1;
    }
    result.append(text.substr(at));
    return result;
  }

  // An attribute's value with variables substituted; none when absent.
  std::optional<std::string> Attribute(std::string_view attributes, std::string_view name) {
    std::optional<std::string> value = AttributeValue(attributes, name);
    return value ? std::optional(Substituted(*value)) : std::nullopt;
  }

  // An address of the playlist that must be fetched: an empty one, or one that cannot be
  // resolved to an http(s) address, is a problem of the line.
  void MustFetch(std::string_view uri) { MustFetchAt(line_, uri); }
  void MustFetchAt(std::size_t line, std::string_view uri) {
    if (uri.empty()) {
      ProblemAt(line, "缺少 URI 属性");
    } else if (!origin_.address.empty() && ResolveUrl(origin_.address, uri).empty()) {
      ProblemAt(line, ConcatText("地址无法下载（只能下载 http 和 https 地址）：",
                                 ControlBytesEscaped(uri)));
    }
  }

  // Whether two URIs name the same resource ("a.ts" and "./a.ts" do).
  bool SameResource(std::string_view a, std::string_view b) const {
    return a == b || (!origin_.address.empty() &&
                      ResolveUrl(origin_.address, a) == ResolveUrl(origin_.address, b));
  }

  Definitions TakeDefinitions() { return std::move(definitions_); }

 private:
  const PlaylistOrigin& origin_;
  std::size_t line_ = 0;
  std::optional<PlaylistProblem> problem_;
  Definitions definitions_;
  bool substituting_ = false;
  std::size_t substitutedBytes_ = 0;  // of values put in, over the whole playlist
};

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

std::string ProblemText(const PlaylistProblem& problem) {
  return ConcatText("播放列表第 ", std::to_string(problem.line), " 行：", problem.reason);
}

bool IsMasterPlaylist(std::string_view text) {
  for (const PlaylistLine& line : PlaylistLines(text)) {
    if (TagValue(line.text, "#EXT-X-STREAM-INF")) {
      return true;
    }
  }
  return false;
}

namespace {

// A key in effect, the line that set it and its KEYFORMAT.
struct KeyInEffect {
  SegmentKey key;
  std::size_t line = 0;
  std::string format;
  std::optional<std::size_t> index{};  // once a segment used it
};

// A segment's #EXT-X-BYTERANGE (RFC 8216 4.3.2.2). Without an offset the sub-range starts
// right after the previous segment's, which must be a sub-range of the same resource; the
// first segment of a playlist then starts at 0, as players take it. A range that is none
// or holds no byte is a problem of the line; an empty range stands in for one that is none.
ByteRange SegmentRange(const PlaylistLine& tag, std::string_view written, const std::string& uri,
                       const std::vector<MediaSegment>& before, Reading& reading) {
  const WrittenRange range = ReadWrittenRange(written);
  std::optional<std::int64_t> offset = range.offset;
  if (!range.hasOffset && before.empty()) {
    offset = 0;
  } else if (!range.hasOffset) {
    const MediaSegment& previous = before.back();
    if (!reading.SameResource(previous.uri, uri) || !previous.byteRange) {
      reading.ProblemAt(tag.number,
                        "#EXT-X-BYTERANGE 没有起点，而上一个分段不是同一文件的字节范围");
      return {};
    }
    const std::optional<ByteRange> end =
        RangeOf(previous.byteRange->length, previous.byteRange->offset);
    offset = end ? std::optional(end->offset + end->length) : std::nullopt;
  }
  const std::optional<ByteRange> result =
      range.length && offset ? RangeOf(*range.length, *offset) : std::nullopt;
  if (!result || result->length == 0) {
    reading.ProblemAt(tag.number,
                      ConcatText("#EXT-X-BYTERANGE 无效：", ControlBytesEscaped(written)));
  }
  return result.value_or(ByteRange{});
}

}  // namespace

MediaPlaylist ReadMediaPlaylist(std::string_view text, const PlaylistOrigin& origin) {
  MediaPlaylist playlist;
  Reading reading(origin);
  DistinctItems<SegmentKey> distinctKeys(playlist.keys);
  DistinctItems<InitSection> distinctInits(playlist.inits);
  // The keys in effect, one per KEYFORMAT: a key line replaces only the key of its format.
  std::map<std::string, KeyInEffect> keys;
  std::optional<InitSection> init;
  std::optional<std::size_t> initIndex;      // once a segment used it
  std::optional<PlaylistLine> pendingRange;  // its tag line
  double duration = 0;
  bool segmentOpen = false;  // an #EXTINF waits for its URI line
  bool discontinuity = false;
  bool sequenceSet = false;
  for (const PlaylistLine& numbered : PlaylistLines(text)) {
    const std::string_view line = numbered.text;
    reading.AtLine(numbered.number);
    if (auto value = TagValue(line, "#EXTINF")) {
      duration = ReadDuration(value->substr(0, value->find(',')));
      segmentOpen = true;
    } else if (TagValue(line, "#EXT-X-BYTERANGE")) {
      pendingRange = numbered;
    } else if (auto definition = TagValue(line, "#EXT-X-DEFINE")) {
      reading.Define(*definition, true);
    } else if (auto attributes = TagValue(line, "#EXT-X-KEY")) {
      SegmentKey next{AttributeValue(*attributes, "METHOD").value_or(""),
                      reading.Attribute(*attributes, "URI").value_or(""),
                      reading.Attribute(*attributes, "IV").value_or("")};
      if (next.method == "NONE") {
        keys.clear();
      } else {
        const std::string format =
            reading.Attribute(*attributes, "KEYFORMAT").value_or(std::string(kIdentityFormat));
        keys[format] = {std::move(next), numbered.number, format};
      }
    } else if (auto map = TagValue(line, "#EXT-X-MAP")) {
      InitSection section{reading.Attribute(*map, "URI").value_or(""), {}};
      reading.MustFetch(section.uri);
      if (const auto mapRange = reading.Attribute(*map, "BYTERANGE")) {
        const WrittenRange written = ReadWrittenRange(*mapRange);
        section.byteRange =
            written.length && *written.length > 0 && (written.offset || !written.hasOffset)
                ? RangeOf(*written.length, written.offset.value_or(0))
                : std::nullopt;
        if (!section.byteRange) {
          reading.Problem(
              ConcatText("#EXT-X-MAP 的 BYTERANGE 无效：", ControlBytesEscaped(*mapRange)));
          section.byteRange = ByteRange{};
        }
      }
      init = std::move(section);
      initIndex.reset();
    } else if (TagValue(line, "#EXT-X-DISCONTINUITY")) {
      discontinuity = true;
    } else if (auto sequence = TagValue(line, "#EXT-X-MEDIA-SEQUENCE")) {
      if (!sequenceSet && playlist.segments.empty()) {
        playlist.mediaSequence = ReadDecimal(Trim(*sequence)).value_or(0);
        sequenceSet = true;
      }
    } else if (auto target = TagValue(line, "#EXT-X-TARGETDURATION")) {
      playlist.targetDuration = ReadDuration(*target);
    } else if (auto title = TagValue(line, "#PLAYLIST")) {
      playlist.title = std::string(Trim(*title));
    } else if (TagValue(line, "#EXT-X-ENDLIST")) {
      playlist.endList = true;
    } else if (IsUriLine(line) && segmentOpen) {
      MediaSegment segment;
      segment.uri = reading.Substituted(line);
      reading.MustFetch(segment.uri);
      segment.duration = duration;
      if (pendingRange) {
        segment.byteRange =
            SegmentRange(*pendingRange, *TagValue(pendingRange->text, "#EXT-X-BYTERANGE"),
                         segment.uri, playlist.segments, reading);
      }
      const KeyInEffect* drm = nullptr;
      for (auto& [format, key] : keys) {
        if (!key.index) {
          key.index = distinctKeys.IndexOf(key.key, KeyIdentity(key.key));
          if (format == kIdentityFormat && key.key.method == kAes128) {
            reading.MustFetchAt(key.line, key.key.uri);
          }
        }
        // The key a player of plain HLS uses is the one of the identity format.
        if (!segment.key || format == kIdentityFormat) {
          segment.key = key.index;
        }
        if (format != kIdentityFormat) {
          drm = &key;
        }
      }
      if (drm && !keys.contains(std::string(kIdentityFormat))) {
        reading.ProblemAt(
            drm->line, ConcatText("这是受 DRM 保护的流（KEYFORMAT=", drm->format, "），无法下载"));
      }
      if (init && !initIndex) {
        initIndex = distinctInits.IndexOf(*init, InitIdentity(*init));
      }
      segment.init = initIndex;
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
  playlist.problem = reading.TakeProblem();
  return playlist;
}

MasterPlaylist ReadMasterPlaylist(std::string_view text, const PlaylistOrigin& origin) {
  MasterPlaylist playlist;
  Reading reading(origin);
  std::optional<Variant> pending;
  for (const PlaylistLine& numbered : PlaylistLines(text)) {
    const std::string_view line = numbered.text;
    reading.AtLine(numbered.number);
    if (auto attributes = TagValue(line, "#EXT-X-STREAM-INF")) {
      Variant variant;
      variant.bandwidth =
          ReadDecimal(AttributeValue(*attributes, "BANDWIDTH").value_or("")).value_or(0);
      variant.resolution = AttributeValue(*attributes, "RESOLUTION").value_or("");
      variant.codecs = reading.Attribute(*attributes, "CODECS").value_or("");
      variant.audioGroup = reading.Attribute(*attributes, "AUDIO").value_or("");
      variant.frameRate = ReadFrameRate(AttributeValue(*attributes, "FRAME-RATE").value_or(""));
      variant.subtitleGroup = reading.Attribute(*attributes, "SUBTITLES").value_or("");
      // Some packagers write SUBTITLES=NONE as CLOSED-CAPTIONS may be: no group.
      if (variant.subtitleGroup == "NONE") {
        variant.subtitleGroup.clear();
      }
      pending = variant;
    } else if (auto definition = TagValue(line, "#EXT-X-DEFINE")) {
      reading.Define(*definition, false);
    } else if (auto media = TagValue(line, "#EXT-X-MEDIA")) {
      Rendition rendition;
      rendition.type = AttributeValue(*media, "TYPE").value_or("");
      rendition.group = reading.Attribute(*media, "GROUP-ID").value_or("");
      rendition.name = reading.Attribute(*media, "NAME").value_or("");
      rendition.language = reading.Attribute(*media, "LANGUAGE").value_or("");
      rendition.isDefault = AttributeValue(*media, "DEFAULT").value_or("") == "YES";
      rendition.uri = reading.Attribute(*media, "URI").value_or("");
      playlist.renditions.push_back(std::move(rendition));
    } else if (auto data = TagValue(line, "#EXT-X-SESSION-DATA")) {
      // The one session data key with a meaning for a download: the presentation's title.
      if (reading.Attribute(*data, "DATA-ID").value_or("") == kTitleDataId) {
        playlist.title = reading.Attribute(*data, "VALUE").value_or(playlist.title);
      }
    } else if (auto title = TagValue(line, "#PLAYLIST")) {
      if (playlist.title.empty()) {
        playlist.title = std::string(Trim(*title));
      }
    } else if (IsUriLine(line) && pending) {
      pending->uri = reading.Substituted(line);
      playlist.variants.push_back(std::move(*pending));
      pending.reset();
    }
  }
  playlist.definitions = reading.TakeDefinitions();
  playlist.problem = reading.TakeProblem();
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
