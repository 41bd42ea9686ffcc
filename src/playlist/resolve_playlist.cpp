#include "playlist/resolve_playlist.h"

#include "base/gbk.h"
#include "base/lines.h"
#include "playlist/subtitle_choice.h"
#include "playlist/tags.h"
#include "playlist/url.h"
#include "playlist/variant_choice.h"

namespace vantrel {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr const char* kNotText = "播放列表含有控制字符（如 NUL），不是文本播放列表，无法读取";
// The log's general line before the reason when an address leads to nothing to read.
constexpr std::string_view kInvalidAddress = "地址无效，请更换地址";
constexpr std::string_view kEmptyAnswer = "服务器返回的内容为空";
// A media type has at most 127 characters on each side of its "/" (RFC 6838 section 4.2).
constexpr std::size_t kMaxMediaTypeBytes = 255;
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

// Why a reading ends: the reason for the log and the task's result, which the log's general
// line precedes when the address leads to nothing to read (no answer, no playlist, no end).
struct Refusal {
  enum class Line { kReasonOnly, kAfterInvalidAddress };
  std::string reason;
  Line line = Line::kReasonOnly;
};

Refusal InvalidAddress(std::string_view reason) {
  return {std::string(reason), Refusal::Line::kAfterInvalidAddress};
}

// The media type of a Content-Type field ("application/json" of "Application/JSON;
// charset=utf-8"), fit for a log line whatever the server sent.
std::string MediaType(std::string_view contentType) {
  const std::string type = ToLower(Trim(contentType.substr(0, contentType.find(';'))));
  return ControlBytesEscaped(Utf8Prefix(ValidUtf8(type), kMaxMediaTypeBytes));
}

// A web page (a login, an error, the video's own page) where a playlist was expected: by its
// type, or by how it starts after blanks and byte-order marks, whatever type it came as.
bool IsHtmlPage(std::string_view text, std::string_view mediaType) {
  if (mediaType == "text/html") {
    return true;
  }
  for (text = Trim(text); text.starts_with(kByteOrderMark); text = Trim(text)) {
    text.remove_prefix(kByteOrderMark.size());
  }
  return StartsWithIgnoringCase(text, "<!doctype html") || StartsWithIgnoringCase(text, "<html");
}

// An answer without #EXTM3U, with what came instead when it is known.
Refusal NotPlaylist(std::string_view text, std::string_view contentType) {
  const std::string type = MediaType(contentType);
  const std::string what = IsHtmlPage(text, type) ? std::string("收到 HTML 页面")
                           : type.empty()         ? std::string("没有 #EXTM3U")
                                                  : ConcatText("Content-Type: ", type);
  return InvalidAddress(ConcatText("服务器返回的不是播放列表（", what, "）"));
}

std::string BaseOf(std::string_view url) {
  const std::size_t slash = url.rfind('/');
  return ConcatText(url.substr(0, slash == std::string_view::npos ? 0 : slash), "/");
}

// A subtitle rendition taken, with its playlist's address ("" when it cannot be fetched).
struct SubtitleHop {
  Rendition rendition;
  std::string address;
};

// Where a hop leads: the variant's address and that of its audio rendition, if any, its
// subtitle renditions, and the master's definitions its playlists may import; or why it
// leads nowhere.
struct Hop {
  std::string variant{};
  std::optional<std::string> audio{};
  std::vector<SubtitleHop> subtitles{};
  Definitions definitions{};
  std::string title{};
  std::optional<Refusal> problem{};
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

std::string VariantLine(std::size_t index, const Variant& variant) {
  return ConcatText("视频流 ", std::to_string(index + 1), "：", VariantText(variant));
}

// The variant of a master playlist (the one the quality wish takes unless the chooser picks
// another), each listed in the log, and its audio rendition in the asked language; for other
// texts, the last line naming an m3u8, as loose playlists that only point further are written.
Hop HopOf(std::string_view text, std::string_view masterUrl, const LogFunction& log,
          const VariantChooser& choose, const StreamChoice& streams) {
  const auto resolved = [&](std::string_view uri) -> Hop {
    const std::string address = ResolveUrl(masterUrl, uri);
    if (address.empty()) {
      return {.problem = Refusal{ConcatText("地址无法下载（只能下载 http 和 https 地址）：",
                                            ControlBytesEscaped(uri))}};
    }
    return {.variant = address};
  };
  if (IsMasterPlaylist(text)) {
    MasterPlaylist master = ReadMasterPlaylist(text, {.address = masterUrl});
    if (master.problem) {
      return {.problem = Refusal{ProblemText(*master.problem)}};
    }
    if (master.variants.empty()) {
      return {.problem = InvalidAddress(kNoMedia)};
    }
    for (std::size_t i = 0; i < master.variants.size(); ++i) {
      log(VariantLine(i, master.variants[i]));
    }
    std::size_t index = ChosenVariant(master, streams.quality);
    if (choose && master.variants.size() > 1) {
      index = std::min(choose(master, index), master.variants.size() - 1);
    }
    log(ConcatText("选择视频流 ", std::to_string(index + 1)));
    const Variant& variant = master.variants[index];
    Hop hop = resolved(variant.uri);
    const AudioChoice audio = ChosenAudio(master, variant, streams.audioLanguage);
    if (audio.languageMissing) {
      log(MissingLanguageLine(streams.audioLanguage));
    }
    if (audio.rendition && !hop.problem) {
      const Hop audioHop = resolved(master.renditions[*audio.rendition].uri);
      hop.audio = audioHop.variant;
      hop.problem = audioHop.problem;
    }
    for (Rendition& rendition : ChooseSubtitles(master, variant, streams)) {
      std::string address = ResolveUrl(masterUrl, rendition.uri);
      hop.subtitles.push_back({std::move(rendition), std::move(address)});
    }
    hop.definitions = std::move(master.definitions);
    hop.title = std::move(master.title);
    return hop;
  }
  const std::vector<TextLine> lines = SplitLines(text);
  for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
    if (!line->content.starts_with("#") && HasTag(line->content, "m3u8")) {
      return resolved(Trim(line->content));
    }
  }
  return {.problem = InvalidAddress(kNoMedia)};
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
                                 const VariantChooser& choose, const StreamChoice& streams,
                                 const LiveQuestion& askLive) {
  const auto say = [&](const char* line) { log(line); };
  ResolvedPlaylist resolved;
  // Ends the reading: the log's general line when it applies, then the reason, which is also
  // the task's result.
  const auto fail = [&](Refusal refusal) {
    if (refusal.line == Refusal::Line::kAfterInvalidAddress) {
      log(kInvalidAddress);
    }
    log(refusal.reason);
    resolved.failure = std::move(refusal.reason);
    return resolved;
  };
  // The body as text, where it came from and of what type, or why nothing came; false when a
  // failure ends the reading.
  std::string answeredUrl;
  std::string contentType;
  std::string whyEmpty;
  const auto read = [&](std::string_view address, std::string& text) {
    PlaylistAnswer answer = fetch(address);
    if (!answer.failure.empty()) {
      log(answer.failure);
      resolved.failure = std::move(answer.failure);
      return false;
    }
    answeredUrl = answer.address.empty() ? std::string(address) : std::move(answer.address);
    contentType = std::move(answer.contentType);
    whyEmpty = std::move(answer.whyEmpty);
    text = BodyText(answer.body);
    return true;
  };
  // Why nothing came: what the fetch said, else that the answer was empty.
  const auto emptyAnswer = [&whyEmpty] {
    return InvalidAddress(whyEmpty.empty() ? kEmptyAnswer : whyEmpty);
  };
  // Why a fetched text is no playlist to read, if it is none.
  const auto notPlaylist = [&](std::string_view text) -> std::optional<Refusal> {
    if (text.empty()) {
      return emptyAnswer();
    }
    if (!HasTag(text, "#EXTM3U")) {
      return NotPlaylist(text, contentType);
    }
    if (HasControlBytes(text)) {
      return Refusal{kNotText};
    }
    return std::nullopt;
  };
  // Why a media playlist cannot be downloaded as it is: live, a line it cannot use, keys of
  // another kind.
  // A live playlist is read like any other once the recording is agreed to, asked at most once.
  std::optional<bool> recordLive;
  const auto recording = [&] {
    if (!recordLive) {
      recordLive = streams.live == LiveRecording::kRecord ||
                   (streams.live == LiveRecording::kAsk && askLive && askLive());
    }
    return *recordLive;
  };
  const auto unusable = [&](std::string_view text,
                            const MediaPlaylist& media) -> std::optional<Refusal> {
    const bool live = IsLive(text, media);
    if (live && !recording()) {
      return InvalidAddress(kLive);
    }
    if (media.problem) {
      return Refusal{ProblemText(*media.problem)};
    }
    if (const auto method = UnsupportedMethod(media)) {
      return Refusal{ConcatText("不支持的加密方式：", *method, "，无法下载")};
    }
    if (const auto iv = InvalidIv(media)) {
      return Refusal{ConcatText("密钥的 IV 无效：", *iv, "，无法下载")};
    }
    if (!media.endList && !live) {
      return InvalidAddress(kNoMedia);
    }
    return std::nullopt;
  };
  say("开始解析网址");
  if (!IsPlaylistAddress(url) && !IsLocalPlaylistAddress(url)) {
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
      return fail(emptyAnswer());
    }
  } else if (!HasTag(text, "#EXTM3U")) {
    return fail(NotPlaylist(text, contentType));
  }
  if (HasControlBytes(text)) {
    return fail({kNotText});
  }
  resolved.playlistUrl = answeredUrl;
  resolved.baseUrl = BaseOf(answeredUrl);

  std::optional<std::string> audioUrl;
  std::vector<SubtitleHop> subtitles;
  Definitions masterDefinitions;
  // Read once here and once more only after a hop: a playlist may list 100,000 segments.
  MediaPlaylist media = ReadMediaPlaylist(text, {.address = answeredUrl});
  if (IsMasterPlaylist(text) || (!media.endList && !IsLive(text, media))) {
    say("存在二次跳转网址");
    const Hop hop = HopOf(text, answeredUrl, log, choose, streams);
    if (hop.problem) {
      return fail(*hop.problem);
    }
    masterDefinitions = hop.definitions;
    audioUrl = hop.audio;
    subtitles = hop.subtitles;
    resolved.title = hop.title;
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
  if (resolved.title.empty()) {
    resolved.title = media.title;
  }
  resolved.live = !media.endList;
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
    resolved.audio =
        MediaSource{.url = answeredUrl, .playlist = std::move(audio), .role = MediaRole::kAudio};
  }
  // Subtitles never fail the video: one that cannot be read is only left out.
  const auto readSubtitle = [&](const SubtitleHop& subtitle) -> std::optional<MediaSource> {
    const Rendition& rendition = subtitle.rendition;
    // The master's words, kept to one log line.
    const std::string name = ControlBytesEscaped(rendition.name);
    const auto leftOut = [&](std::string_view reason) -> std::optional<MediaSource> {
      log(ConcatText("字幕无法读取：", name, "（", reason, "）"));
      return std::nullopt;
    };
    if (subtitle.address.empty()) {
      return leftOut(ConcatText("地址无法下载（只能下载 http 和 https 地址）：",
                                ControlBytesEscaped(rendition.uri)));
    }
    PlaylistAnswer answer = fetch(subtitle.address);
    if (!answer.failure.empty()) {
      return leftOut(answer.failure);
    }
    const std::string address = answer.address.empty() ? subtitle.address : answer.address;
    contentType = std::move(answer.contentType);
    whyEmpty = std::move(answer.whyEmpty);
    const std::string subtitleText = BodyText(answer.body);
    if (const auto problem = notPlaylist(subtitleText)) {
      return leftOut(problem->reason);
    }
    MediaPlaylist playlist =
        ReadMediaPlaylist(subtitleText, {.address = address, .imported = &masterDefinitions});
    // A live subtitle playlist goes with a recorded live variant, never with a finished one.
    if (IsLive(subtitleText, playlist) && !resolved.live) {
      return leftOut(kLive);
    }
    if (const auto problem = unusable(subtitleText, playlist)) {
      return leftOut(problem->reason);
    }
    log(ConcatText("字幕：", name, "（",
                   rendition.language.empty() ? std::string("未标明语言")
                                              : ControlBytesEscaped(rendition.language),
                   "）"));
    return MediaSource{.url = address,
                       .playlist = std::move(playlist),
                       .role = MediaRole::kSubtitles,
                       .language = rendition.language,
                       .name = rendition.name};
  };
  for (const SubtitleHop& subtitle : subtitles) {
    if (std::optional<MediaSource> source = readSubtitle(subtitle)) {
      resolved.subtitles.push_back(std::move(*source));
    }
  }
  say("M3U8地址解析成功");
  resolved.result = static_cast<int>(resolved.media.segments.size());
  return resolved;
}

std::vector<MediaSource> MediaSources(const ResolvedPlaylist& resolved) {
  std::vector<MediaSource> sources{{.url = resolved.playlistUrl, .playlist = resolved.media}};
  if (resolved.audio) {
    sources.push_back(*resolved.audio);
  }
  sources.insert(sources.end(), resolved.subtitles.begin(), resolved.subtitles.end());
  return sources;
}

}  // namespace vantrel
