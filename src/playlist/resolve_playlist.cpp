#include "playlist/resolve_playlist.h"

#include "base/gbk.h"
#include "base/lines.h"
#include "playlist/tags.h"
#include "playlist/url.h"

namespace vantrel {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr const char* kNotText = "播放列表含有控制字符（如 NUL），不是文本播放列表，无法读取";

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

// Where a hop leads: the variant's address and that of its audio rendition, if any.
struct Hop {
  std::string variant;
  std::optional<std::string> audio;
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
  if (IsMasterPlaylist(text)) {
    const MasterPlaylist master = ReadMasterPlaylist(text);
    if (master.variants.empty()) {
      return {};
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
    Hop hop{ResolveUrl(masterUrl, variant.uri), {}};
    if (const auto audio = AudioRenditionUri(master, variant)) {
      hop.audio = ResolveUrl(masterUrl, *audio);
    }
    return hop;
  }
  const std::vector<TextLine> lines = SplitLines(text);
  for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
    if (!line->content.starts_with("#") && HasTag(line->content, "m3u8")) {
      return {ResolveUrl(masterUrl, line->content), {}};
    }
  }
  return {};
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

bool Unusable(const MediaPlaylist& playlist) {
  return UnsupportedMethod(playlist) || InvalidIv(playlist);
}

}  // namespace

ResolvedPlaylist ResolvePlaylist(std::string_view url, int emptyAnswerRetries,
                                 const FetchFunction& fetch, const LogFunction& log,
                                 const VariantChooser& choose) {
  const auto say = [&](const char* line) { log(line); };
  // A media playlist that cannot be downloaded as it is: live, or keys of another kind.
  const auto refuseMedia = [&](std::string_view text, const MediaPlaylist& media) {
    if (IsLive(text, media)) {
      say("这是直播流（播放列表没有 #EXT-X-ENDLIST），无法下载");
    } else if (const auto method = UnsupportedMethod(media)) {
      log(ConcatText("不支持的加密方式：", *method, "，无法下载"));
      return;
    } else if (const auto iv = InvalidIv(media)) {
      log(ConcatText("密钥的 IV 无效：", *iv, "，无法下载"));
      return;
    }
    say("地址无效，请更换地址");
  };
  // The body as text, and where it came from; false when a failure ends the reading.
  std::string answeredUrl;
  const auto read = [&](std::string_view address, std::string& text) {
    PlaylistAnswer answer = fetch(address);
    if (!answer.failure.empty()) {
      log(answer.failure);
      return false;
    }
    answeredUrl = answer.address.empty() ? std::string(address) : std::move(answer.address);
    text = BodyText(answer.body);
    return true;
  };
  ResolvedPlaylist resolved;
  say("开始解析网址");
  if (!IsPlaylistAddress(url)) {
    say("m3u8网址有误,请核实");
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
  } else if (!HasTag(text, "#EXTM3U")) {
    say("地址无效，请更换地址");
    return resolved;
  }
  if (HasControlBytes(text)) {
    say(kNotText);
    return resolved;
  }
  resolved.playlistUrl = answeredUrl;
  resolved.baseUrl = BaseOf(answeredUrl);

  std::optional<std::string> audioUrl;
  // Read once here and once more only after a hop: a playlist may list 100,000 segments.
  MediaPlaylist media = ReadMediaPlaylist(text);
  if (IsMasterPlaylist(text) || (!media.endList && !IsLive(text, media))) {
    say("存在二次跳转网址");
    const Hop hop = HopOf(text, answeredUrl, log, choose);
    if (!hop.variant.empty()) {
      audioUrl = hop.audio;
      say("开始读取二次跳转网址数据");
      if (!read(hop.variant, text)) {
        return resolved;
      }
      resolved.playlistUrl = answeredUrl;
      resolved.baseUrl = BaseOf(answeredUrl);
      if (!HasTag(text, "#EXTM3U")) {
        say("地址无效，请更换地址");
        return resolved;
      }
      if (HasControlBytes(text)) {
        say(kNotText);
        return resolved;
      }
      media = ReadMediaPlaylist(text);
    }
  }
  if (!media.endList || Unusable(media)) {
    refuseMedia(text, media);
    return resolved;
  }
  resolved.media = std::move(media);
  if (audioUrl) {
    say("开始读取音频数据");
    std::string audioText;
    if (!read(*audioUrl, audioText)) {
      return resolved;
    }
    if (HasControlBytes(audioText)) {
      say(kNotText);
      return resolved;
    }
    MediaPlaylist audio = ReadMediaPlaylist(audioText);
    if (!HasTag(audioText, "#EXTM3U") || !audio.endList || Unusable(audio)) {
      refuseMedia(audioText, audio);
      return resolved;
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
