/*
 * Lists one HLS playlist for the list command. ListPlaylist reads the single address word, and
 * FetchPlaylistText fetches only that playlist, using the download's headers and connection
 * settings. The text then goes to ListMaster or ListMedia, depending on whether it is a master
 * playlist. Any failure before the listing becomes one line on err with exit status 1, and the
 * listing goes to out. Names, groups and languages taken from the playlist pass through
 * ControlBytesEscaped before printing.
 */
#include "cli/list_playlist.h"

#include <cstdio>
#include <ostream>

#include "base/text.h"
#include "net/fetch.h"
#include "playlist/hls_playlist.h"
#include "playlist/resolve_playlist.h"
#include "playlist/tags.h"
#include "playlist/variant_choice.h"
#include "queue/address_lines.h"

namespace vantrel {
namespace {

// What a playlist may weigh, as for a download.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The playlist's text and the address that answered for it, or why there is none.
struct FetchedPlaylist {
  std::string text{};
  std::string address{};
  // Non-empty exactly when the fetch failed; text and address then stay empty, so callers test
  // this field alone.
  std::string failure{};
};

// The size cap is checked first, so an oversized body is reported as kPlaylistTooLarge before any
// other test. Next come an incomplete transfer and a status of 400 or above. Only then is the body
// read.
FetchedPlaylist FetchPlaylistText(const GivenAddress& given, const CommandLineOptions& options,
                                  const Settings& settings) {
  // The command line's --header fields are laid over those that came with the address word.
  const net::HeaderFields headers = net::Overlay(given.headers, options.headers);
  net::Request request;
  request.url = given.address;
  request.fields = net::FieldsFor(headers, given.address, given.address);
  request.connection = settings.connection;
  request.maxBodyBytes = kMaxPlaylistBytes;
  const net::Response response = net::Fetch(request);
  if (response.error == net::FetchError::kTooLarge) {
    return {.failure = std::string(kPlaylistTooLarge)};
  }
  if (!response.complete()) {
    return {.failure = response.reason};
  }
  if (response.status >= 400) {
    return {.failure = ConcatText("服务器返回 HTTP ", std::to_string(response.status))};
  }
  // The BOM is removed after UTF-8 repair. A playlist that starts with it is still judged by its
  // #EXTM3U tag, and a whitespace-only body is reported as empty rather than as not a playlist.
  std::string text = ValidUtf8(
      std::string_view(reinterpret_cast<const char*>(response.body.data()), response.body.size()));
  if (text.starts_with(kByteOrderMark)) {
    text.erase(0, kByteOrderMark.size());
  }
  if (Trim(text).empty()) {
    return {.failure = "服务器返回的内容为空"};
  }
  if (!HasTag(text, "#EXTM3U")) {
    return {.failure = "服务器返回的不是播放列表（没有 #EXTM3U）"};
  }
  return {.text = std::move(text), .address = response.finalUrl};
}

std::string RenditionLine(const Rendition& rendition) {
  return ConcatText(
      ControlBytesEscaped(rendition.type), "，组 ", ControlBytesEscaped(rendition.group), "，语言 ",
      rendition.language.empty() ? "未标明" : ControlBytesEscaped(rendition.language), "，名称 ",
      ControlBytesEscaped(rendition.name), rendition.isDefault ? "，默认" : "，非默认",
      rendition.uri.empty() ? "，在视频流中" : "，有自己的播放列表");
}

// Each printed number is the variant's 1-based position in the playlist, while lines follow
// VariantsBestFirst's order, so the first line may read 3. The empty check above keeps
// master.variants[chosen] in range.
void ListMaster(const MasterPlaylist& master, const std::string& address, const Settings& settings,
                std::ostream& out) {
  out << "主播放列表：" << address << "\n";
  if (master.problem) {
    out << "注意：" << ProblemText(*master.problem) << "\n";
  }
  if (master.variants.empty()) {
    out << "没有视频流\n";
    return;
  }
  out << "视频流 " << master.variants.size() << " 个，从高到低：\n";
  for (const std::size_t index : VariantsBestFirst(master)) {
    out << "  视频流 " << index + 1 << "：" << VariantText(master.variants[index]) << "\n";
  }
  if (!master.renditions.empty()) {
    out << "其他媒体 " << master.renditions.size() << " 个：\n";
    for (const Rendition& rendition : master.renditions) {
      out << "  " << RenditionLine(rendition) << "\n";
    }
  }
  const std::size_t chosen = ChosenVariant(master, settings.streams.quality);
  const Variant& variant = master.variants[chosen];
  out << "选择视频流 " << chosen + 1 << "：" << VariantText(variant) << "\n";
  const AudioChoice audio = ChosenAudio(master, variant, settings.streams.audioLanguage);
  if (audio.languageMissing) {
    out << MissingLanguageLine(settings.streams.audioLanguage) << "\n";
  }
  if (!audio.rendition) {
    out << "音轨：视频流自带\n";
    return;
  }
  // audio.rendition indexes master.renditions; the bracketed language is left out when the
  // rendition names none.
  const Rendition& rendition = master.renditions[*audio.rendition];
  out << "选择音轨：" << ControlBytesEscaped(rendition.name)
      << (rendition.language.empty()
              ? std::string()
              : ConcatText("（", ControlBytesEscaped(rendition.language), "）"))
      << "\n";
}

// Total length is the sum of segment durations at one decimal: three segments of 6.006 s give
// 18.018, printed as 18.0.
void ListMedia(const MediaPlaylist& media, const std::string& address, std::ostream& out) {
  double seconds = 0;
  for (const MediaSegment& segment : media.segments) {
    seconds += segment.duration;
  }
  char duration[64];
  std::snprintf(duration, sizeof duration, "%.1f", seconds);
  out << "媒体播放列表：" << address << "\n";
  if (media.problem) {
    out << "注意：" << ProblemText(*media.problem) << "\n";
  }
  out << "分段 " << media.segments.size() << " 个，总时长 " << duration << " 秒，"
      << (media.endList ? "点播（有 #EXT-X-ENDLIST）" : "直播（没有 #EXT-X-ENDLIST）") << "\n";
}

}  // namespace

int ListPlaylist(const CommandLineOptions& options, const Settings& settings, std::ostream& out,
                 std::ostream& err) {
  // front() needs a source, and ParseList yields kList only with exactly one kAddress source. The
  // address is trimmed before the http(s) check.
  const AddressReading reading = ReadGivenAddress(options.sources.front().text);
  if (!reading.given) {
    err << "vantrel: " << reading.error << "\n";
    return 1;
  }
  GivenAddress given = *reading.given;
  given.address = std::string(Trim(given.address));
  if (!IsWebAddress(given.address)) {
    err << "vantrel: 不是 http(s) 地址：" << ControlBytesEscaped(given.address) << "\n";
    return 1;
  }
  const FetchedPlaylist fetched = FetchPlaylistText(given, options, settings);
  if (!fetched.failure.empty()) {
    err << "vantrel: " << fetched.failure << "\n";
    return 1;
  }
  const PlaylistOrigin origin{.address = fetched.address};
  if (IsMasterPlaylist(fetched.text)) {
    ListMaster(ReadMasterPlaylist(fetched.text, origin), fetched.address, settings, out);
  } else {
    ListMedia(ReadMediaPlaylist(fetched.text, origin), fetched.address, out);
  }
  out.flush();
  return 0;
}

}  // namespace vantrel
