#include "playlist/resolve_playlist.h"

#include "playlist/tags.h"
#include "playlist/url.h"
#include "runtime/convert.h"
#include "runtime/encoding.h"
#include "runtime/lines.h"

namespace vantrel {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The body as text: up to the first NUL, without a UTF-8 byte-order mark.
Text BodyText(const Bytes& body) {
  Text text = ToText(body);
  if (text.starts_with(kByteOrderMark)) {
    text.erase(0, kByteOrderMark.size());
  }
  return text;
}

// The playlist's lines without their endings.
TextList LinesOf(std::string_view text) {
  TextList lines;
  for (const TextLine& line : SplitLines(text)) {
    lines.emplace_back(line.content);
  }
  return lines;
}

Text BaseOf(std::string_view url) {
  return TextBeforeMarker(url, "/", -1) + "/";
}

// The last line naming an m3u8, resolved against the master playlist's address.
Text VariantAddress(const TextList& lines, std::string_view masterUrl) {
  for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
    if (HasTag(*line, "m3u8")) {
      return ResolveUrl(masterUrl, *line);
    }
  }
  return {};
}

}  // namespace

ResolvedPlaylist ResolvePlaylist(std::string_view url, int emptyAnswerRetries,
                                 const FetchFunction& fetch, const LogFunction& log) {
  const auto say = [&](const char* utf8) { log(FromUtf8(utf8)); };
  ResolvedPlaylist resolved;
  say("开始解析网址");
  if (!IsPlaylistAddress(url)) {
    say("m3u8网址有误,请核实");
    return resolved;
  }
  say("开始读取网址数据");
  resolved.baseUrl = BaseOf(url);
  Text text = BodyText(fetch(url));
  if (text.empty()) {
    for (int attempt = 1; attempt <= emptyAnswerRetries && text.empty(); ++attempt) {
      say("解析错误,重新解析!");
      text = BodyText(fetch(url));
    }
  } else if (!HasTag(text, "#EXTM3U")) {
    say("地址无效，请更换地址");
    return resolved;
  }
  resolved.playlistUrl = Text(url);
  TextList lines = LinesOf(text);

  if (!HasTag(text, "#EXT-X-ENDLIST")) {
    say("存在二次跳转网址");
    const Text variant = VariantAddress(lines, url);
    if (!variant.empty()) {
      resolved.playlistUrl = variant;
      say("开始读取二次跳转网址数据");
      resolved.baseUrl = BaseOf(variant);
      text = BodyText(fetch(variant));
      if (!HasTag(text, "#EXTM3U")) {
        say("地址无效，请更换地址");
        return resolved;
      }
      lines = LinesOf(text);
    }
  }
  if (!HasTag(text, "#EXT-X-ENDLIST")) {
    say("地址无效，请更换地址");
    return resolved;
  }

  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (HasTag(lines[i], "#EXTINF")) {
      // An #EXTINF on the last line announces a segment that is not there.
      if (i + 1 < lines.size()) {
        resolved.segmentLines.push_back(lines[i + 1]);
      }
    } else if (HasTag(lines[i], "#EXT-X-KEY")) {
      resolved.keyUri = TextBetween(lines[i], "URI=\"", "\"");
    }
  }
  say("M3U8地址解析成功");
  resolved.result = static_cast<int>(resolved.segmentLines.size());
  return resolved;
}

}  // namespace vantrel
