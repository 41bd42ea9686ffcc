#include "playlist/resolve_playlist.h"

#include "base/gbk.h"
#include "base/lines.h"
#include "playlist/tags.h"
#include "playlist/url.h"

namespace vantrel {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr const char* kNotText = "播放列表含有控制字符（如 NUL），不是文本播放列表，无法读取";
// The log's general line after a reason of the address's own.
constexpr const char* kInvalidAddress = "地址无效，请更换地址";
constexpr std::string_view kNotPlaylist = "服务器返回的不是播放列表（没有 #EXTM3U）";
constexpr std::string_view kEmptyAnswer = "服务器返回的内容为空";
constexpr std::string_view kLive = "这是直播流（播放列表没有 #EXT-X-ENDLIST），无法下载";
constexpr std::string_view kNoMedia = "播放列表中没有分段，也没有可用的视频流地址";

// The body as UTF-8 text (RFC 8216 section 4.1), every ill-formed sequence replaced by
// U+FFFD, without a byte-order mark.
std::string BodyText(const Bytes& body) {
  std::string text =
      ValidUtf8(std::string_view(reinterpret_cast<const char*>(body.data()), body.size()));
  if (text.starts_with(kByteOrderMark)) {
    text.erase(0, kByteOrderMark.size());
  }
  return text;
}

std::string BaseOf(std::string_view url) {
  const std::size_t slash = url.rfind('/');
  return ConcatText(url.substr(0, slash == std::string_view::npos ? 0 : slash), "/");
}

// Where a hop leads: the variant's address and that of its audio rendition, if any, and the
// master's definitions its playlists may import; or why it leads nowhere.
struct Hop {
  std::string variant{};
  std::optional<std::string> audio{};
  Definitions definitions{};
  std::optional<std::string> problem{};
};

// A playlist is text: a NUL or another control byte but tab, CR and LF means a file of
// another kind, which other readers would read differently.
bool HasControlBytes(std::string_view text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 && c != '\t' && c != '\r' && c != '\n') || byte == 0x7F) {
      return true;
    }
  }
  return false;
}

// A media playlist that has not ended (its end tag a line of its own, as the reader finds
// it) is a live stream: what it lists keeps moving.
bool IsLive(std::string_view text, const MediaPlaylist& read) {
  return HasTag(text, "#EXTINF") && !read.endList;
}

// The default (else the first) audio rendition of the group that has a playlist of its own.
std::optional<std::string> AudioRenditionUri(const MasterPlaylist& master, const Variant& variant) {
  if (variant.audioGroup.empty()) {
    return {};
  }
  const Rendition* chosen = nullptr;
  for (const Rendition& rendition : master.renditions) {
    if (rendition.type == "AUDIO" && rendition.group == variant.audioGroup &&
        !rendition.uri.empty() && (!chosen || (rendition.isDefault && !chosen->isDefault))) {
      chosen = &rendition;
    }
  }
  return chosen ? std::optional(chosen->uri) : std::nullopt;
}

std::string VariantLine(std::size_t index, const Variant& variant) {
  return ConcatText("视频流 ", std::to_string(index + 1), "：",
                    variant.resolution.empty() ? "分辨率未知" : variant.resolution, "，带宽 ",
                    std::to_string(variant.bandwidth),
                    variant.codecs.empty() ? std::string() : ConcatText("，编码 ", variant.codecs));
}

// The variant of a master playlist (the last one unless the chooser picks another), each
// listed in the log; for other texts, the last line naming an m3u8, as loose playlists that
// only point further are written.
Hop HopOf(std::string_view text, std::string_view masterUrl, const LogFunction& log,
          const VariantChooser& choose) {
  const auto resolved = [&](std::string_view uri) -> Hop {
    const std::string address = ResolveUrl(masterUrl, uri);
    if (address.empty()) {
      return {.problem = ConcatText("地址无法下载（只能下载 http 和 https 地址）：",
                                    ControlBytesEscaped(uri))};
    }
    return {.variant = address};
  };
  if (IsMasterPlaylist(text)) {
    MasterPlaylist master = ReadMasterPlaylist(text, {.address = masterUrl});
    if (master.problem) {
      return {.problem = ProblemText(*master.problem)};
    }
    if (master.variants.empty()) {
      return {.problem = std::string(kNoMedia)};
    }
    for (std::size_t i = 0; i < master.variants.size(); ++i) {
      log(VariantLine(i, master.variants[i]));
    }
    std::size_t index = master.variants.size() - 1;
    if (choose && master.variants.size() > 1) {
      index = std::min(choose(master, index), master.variants.size() - 1);
    }
    log(ConcatText("选择视频流 ", std::to_string(index + 1)));
    const Variant& variant = master.variants[index];
    Hop hop = resolved(variant.uri);
    if (const auto audio = AudioRenditionUri(master, variant); audio && !hop.problem) {
      const Hop audioHop = resolved(*audio);
      hop.audio = audioHop.variant;
      hop.problem = audioHop.problem;
    }
    hop.definitions = std::move(master.definitions);
    return hop;
  }
  const std::vector<TextLine> lines = SplitLines(text);
  for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
    if (!line->content.starts_with("#") && HasTag(line->content, "m3u8")) {
      return resolved(Trim(line->content));
    }
  }
  return {.problem = std::string(kNoMedia)};
}

// The methods this program decrypts: none, or AES-128 over whole segments.
std::optional<std::string> UnsupportedMethod(const MediaPlaylist& playlist) {
  for (const SegmentKey& key : playlist.keys) {
    if (key.method != "AES-128") {
      return key.method;
    }
  }
  return {};
}

// An IV attribute that is not 32 hexadecimal digits: no segment could be decrypted right.
std::optional<std::string> InvalidIv(const MediaPlaylist& playlist) {
  for (const SegmentKey& key : playlist.keys) {
    if (!key.iv.empty() && !ReadIvAttribute(key.iv)) {
      return key.iv;
    }
  }
  return {};
}

}  // namespace

ResolvedPlaylist ResolvePlaylist(std::string_view url, int emptyAnswerRetries,
                                 const FetchFunction& fetch, const LogFunction& log,
                                 const VariantChooser& choose) {
  const auto say = [&](const char* line) { log(line); };
  ResolvedPlaylist resolved;
  // Ends the reading: the reason for the log and the result, then the log's general line
  // when the reason is one of the playlist's.
  std::string whyEmpty;  // of the last answer, when nothing came
  const auto fail = [&](std::string reason) {
    log(reason);
    if (reason == kNotPlaylist || reason == kEmptyAnswer || reason == kLive || reason == kNoMedia ||
        reason == whyEmpty) {
      say(kInvalidAddress);
    }
    resolved.failure = std::move(reason);
    return resolved;
  };
  // The body as text, and where it came from; false when a failure ends the reading.
  std::string answeredUrl;
  const auto read = [&](std::string_view address, std::string& text) {
    PlaylistAnswer answer = fetch(address);
    if (!answer.failure.empty()) {
      log(answer.failure);
      resolved.failure = std::move(answer.failure);
      return false;
    }
    answeredUrl = answer.address.empty() ? std::string(address) : std::move(answer.address);
    whyEmpty = std::move(answer.whyEmpty);
    text = BodyText(answer.body);
    return true;
  };
  // Why nothing came: what the fetch said, else that the answer was empty.
  const auto emptyReason = [&whyEmpty] {
    return whyEmpty.empty() ? std::string(kEmptyAnswer) : whyEmpty;
  };
  // Why a fetched text is no playlist to read, if it is none.
  const auto notPlaylist = [&emptyReason](std::string_view text) -> std::optional<std::string> {
    if (text.empty()) {
      return emptyReason();
    }
    if (!HasTag(text, "#EXTM3U")) {
      return std::string(kNotPlaylist);
    }
    if (HasControlBytes(text)) {
      return kNotText;
    }
    return std::nullopt;
  };
  // Why a media playlist cannot be downloaded as it is: live, a line it cannot use, keys of
  // another kind.
  const auto unusable = [](std::string_view text,
                           const MediaPlaylist& media) -> std::optional<std::string> {
    if (IsLive(text, media)) {
      return std::string(kLive);
    }
    if (media.problem) {
      return ProblemText(*media.problem);
    }
    if (const auto method = UnsupportedMethod(media)) {
      return ConcatText("不支持的加密方式：", *method, "，无法下载");
    }
    if (const auto iv = InvalidIv(media)) {
      return ConcatText("密钥的 IV 无效：", *iv, "，无法下载");
    }
    if (!media.endList) {
      return std::string(kNoMedia);
    }
    return std::nullopt;
  };
  say("开始解析网址");
  if (!IsPlaylistAddress(url)) {
    say("m3u8网址有误,请核实");
    resolved.failure = "m3u8网址有误,请核实";
    return resolved;
  }
  say("开始读取网址数据");
  std::string text;
  if (!read(url, text)) {
    return resolved;
  }
  if (text.empty()) {
    for (int attempt = 1; attempt <= emptyAnswerRetries && text.empty(); ++attempt) {
      say("解析错误,重新解析!");
      if (!read(url, text)) {
        return resolved;
      }
    }
    if (text.empty()) {
      return fail(emptyReason());
    }
  } else if (!HasTag(text, "#EXTM3U")) {
    return fail(std::string(kNotPlaylist));
  }
  if (HasControlBytes(text)) {
    return fail(kNotText);
  }
  resolved.playlistUrl = answeredUrl;
  resolved.baseUrl = BaseOf(answeredUrl);

  std::optional<std::string> audioUrl;
  Definitions masterDefinitions;
  // Read once here and once more only after a hop: a playlist may list 100,000 segments.
  MediaPlaylist media = ReadMediaPlaylist(text, {.address = answeredUrl});
  if (IsMasterPlaylist(text) || (!media.endList && !IsLive(text, media))) {
    say("存在二次跳转网址");
    const Hop hop = HopOf(text, answeredUrl, log, choose);
    if (hop.problem) {
      return fail(*hop.problem);
    }
    masterDefinitions = hop.definitions;
    audioUrl = hop.audio;
    say("开始读取二次跳转网址数据");
    if (!read(hop.variant, text)) {
      return resolved;
    }
    resolved.playlistUrl = answeredUrl;
    resolved.baseUrl = BaseOf(answeredUrl);
    if (const auto problem = notPlaylist(text)) {
      return fail(*problem);
    }
    media = ReadMediaPlaylist(text, {.address = answeredUrl, .imported = &masterDefinitions});
  }
  if (const auto problem = unusable(text, media)) {
    return fail(*problem);
  }
  resolved.media = std::move(media);
  if (audioUrl) {
    say("开始读取音频数据");
    std::string audioText;
    if (!read(*audioUrl, audioText)) {
      return resolved;
    }
    if (const auto problem = notPlaylist(audioText)) {
      return fail(*problem);
    }
    MediaPlaylist audio =
        ReadMediaPlaylist(audioText, {.address = answeredUrl, .imported = &masterDefinitions});
    if (const auto problem = unusable(audioText, audio)) {
      return fail(*problem);
    }
    resolved.audio = MediaSource{answeredUrl, std::move(audio)};
  }
  say("M3U8地址解析成功");
  resolved.result = static_cast<int>(resolved.media.segments.size());
  return resolved;
}

std::vector<MediaSource> MediaSources(const ResolvedPlaylist& resolved) {
  std::vector<MediaSource> sources{{resolved.playlistUrl, resolved.media}};
  if (resolved.audio) {
    sources.push_back(*resolved.audio);
  }
  return sources;
}

}  // namespace vantrel
