// Playlist reading: any bytes as a playlist. Nothing may crash; every segment's key and init
// index points into the playlist's lists and every byte range is non-negative; a problem names
// a line of the input; without #EXT-X-DEFINE (whose variables change URIs), a segment's or a
// variant's URI is one trimmed URI line of the input (a line ends at LF only; a CR inside a
// line is a character of it, section 4.1). For input that is well-formed text
// (valid UTF-8, no control characters, RFC 8216 section 4.1), the segments and variants are
// compared with an independent reading: a media segment is the next URI line after its
// #EXTINF whatever tags stand between (section 4.3.2.1), a variant the URI line after its
// #EXT-X-STREAM-INF (section 4.3.4.2). The same bytes fetched through ResolvePlaylist (every
// address answers with them) are either refused or give what the reader gives for them, a
// playlist that has ended (#EXT-X-ENDLIST: live ones are refused) with only AES-128 keys.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/bytes.h"
#include "base/text.h"
#include "fuzz_support.h"
#include "playlist/hls_playlist.h"
#include "playlist/resolve_playlist.h"

namespace {

using vantrel::fuzz::SplitAt;

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

std::string_view TrimLine(std::string_view line) {
  const auto isBlank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  while (!line.empty() && isBlank(line.front())) {
    line.remove_prefix(1);
  }
  while (!line.empty() && isBlank(line.back())) {
    line.remove_suffix(1);
  }
  return line;
}

// The tag name of a line: from "#" up to the first ":" or the end of the line.
std::string_view TagName(std::string_view line) {
  return line.substr(0, line.find(':'));
}

bool IsUriLine(std::string_view line) {
  return !line.empty() && line.front() != '#';
}

// Text as RFC 8216 section 4.1 wants it: UTF-8 without control characters, lines ended by LF
// or CR LF, and no byte-order mark (which the reader may or may not skip).
bool IsWellFormedText(std::string_view text) {
  if (!vantrel::fuzz::IsValidUtf8(text) || text.starts_with(kByteOrderMark)) {
    return false;
  }
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    const bool lineBreak = c == '\n' || (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n');
    if ((c < 0x20 && c != '\t' && !lineBreak) || c == 0x7F) {
      return false;
    }
  }
  return true;
}

// The URI lines that follow an open `opener` tag, each closing it.
std::vector<std::string_view> UrisAfter(std::string_view text, std::string_view opener) {
  std::vector<std::string_view> uris;
  bool open = false;
  for (std::string_view line : SplitAt(text, '\n')) {
    line = TrimLine(line);
    if (TagName(line) == opener) {
      open = true;
    } else if (IsUriLine(line) && open) {
      uris.push_back(line);
      open = false;
    }
  }
  return uris;
}

void CheckUri(std::string_view uri, const std::set<std::string_view>& uriLines) {
  if (uriLines.empty()) {
    return;  // variables were substituted
  }
  VANTREL_FUZZ_CHECK(IsUriLine(uri));
  VANTREL_FUZZ_CHECK(uri.find('\n') == std::string_view::npos);
  VANTREL_FUZZ_CHECK(TrimLine(uri) == uri);
  VANTREL_FUZZ_CHECK(uriLines.contains(uri));
}

void CheckProblemLine(const std::optional<vantrel::PlaylistProblem>& problem,
                      std::string_view text) {
  if (problem) {
    VANTREL_FUZZ_CHECK(problem->line >= 1);
    VANTREL_FUZZ_CHECK(problem->line <= SplitAt(text, '\n').size());
  }
}

void CheckRange(const vantrel::ByteRange& range) {
  VANTREL_FUZZ_CHECK(range.length >= 0);
  VANTREL_FUZZ_CHECK(range.offset >= 0);
}

void CheckResolved(std::string_view text, const std::uint8_t* data, std::size_t size) {
  const vantrel::Bytes body(data, data + size);
  const vantrel::ResolvedPlaylist resolved = vantrel::ResolvePlaylist(
      "http://h/p/index.m3u8", 0,
      [&](std::string_view) {
        return vantrel::PlaylistAnswer{body, {}, {}};
      },
      [](std::string_view) {});
  if (resolved.result < 0) {
    return;
  }
  VANTREL_FUZZ_CHECK(static_cast<std::size_t>(resolved.result) == resolved.media.segments.size());
  VANTREL_FUZZ_CHECK(resolved.media.endList);
  for (const vantrel::SegmentKey& key : resolved.media.keys) {
    VANTREL_FUZZ_CHECK(key.method == "AES-128");
  }
  if (text.starts_with(kByteOrderMark)) {
    text.remove_prefix(kByteOrderMark.size());
  }
  // The body is read as UTF-8, ill-formed bytes replaced (RFC 8216 section 4.1).
  const vantrel::MediaPlaylist read = vantrel::ReadMediaPlaylist(vantrel::ValidUtf8(text));
  VANTREL_FUZZ_CHECK(resolved.media.segments.size() == read.segments.size());
  for (std::size_t i = 0; i < read.segments.size() && i < resolved.media.segments.size(); ++i) {
    VANTREL_FUZZ_CHECK(resolved.media.segments[i].uri == read.segments[i].uri);
  }
  VANTREL_FUZZ_CHECK(resolved.media.keys == read.keys);
  VANTREL_FUZZ_CHECK(resolved.media.inits == read.inits);
}

void ReadAttributes(std::string_view text) {
  static constexpr std::string_view kNames[] = {
      "URI", "METHOD", "IV", "BYTERANGE", "BANDWIDTH", "TYPE", "GROUP-ID", "NAME", ""};
  for (std::string_view line : SplitAt(text, '\n')) {
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) {
      continue;
    }
    for (const std::string_view name : kNames) {
      (void)vantrel::AttributeValue(line.substr(colon + 1), name);
    }
    (void)vantrel::AttributeValue(line.substr(colon + 1), line.substr(0, colon));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = vantrel::fuzz::AsText(data, size);

  // Every trimmed line of the input, with or without the byte-order mark before the first;
  // none to compare with when variables may change URIs.
  const bool substitutes = text.find("#EXT-X-DEFINE") != std::string_view::npos;
  std::set<std::string_view> uriLines;
  for (const std::string_view body :
       {text, text.substr(text.starts_with(kByteOrderMark) ? 3 : 0)}) {
    for (const std::string_view line : SplitAt(body, '\n')) {
      if (!substitutes) {
        uriLines.insert(TrimLine(line));
      }
    }
  }

  const bool master = vantrel::IsMasterPlaylist(text);
  const vantrel::MediaPlaylist media = vantrel::ReadMediaPlaylist(text);
  const vantrel::MasterPlaylist variants = vantrel::ReadMasterPlaylist(text);
  ReadAttributes(text);
  CheckResolved(text, data, size);
  CheckProblemLine(media.problem, text);
  CheckProblemLine(variants.problem, text);

  std::vector<bool> initUsed(media.inits.size(), false);
  for (std::size_t i = 0; i < media.segments.size(); ++i) {
    const vantrel::MediaSegment& segment = media.segments[i];
    CheckUri(segment.uri, uriLines);
    if (segment.key) {
      VANTREL_FUZZ_CHECK(*segment.key < media.keys.size());
    }
    if (segment.init) {
      VANTREL_FUZZ_CHECK(*segment.init < media.inits.size());
      initUsed[*segment.init] = true;
    }
    if (segment.byteRange) {
      CheckRange(*segment.byteRange);
    }
    // The first segment has the playlist's media sequence number, each next one more.
    VANTREL_FUZZ_CHECK(static_cast<std::uint64_t>(segment.sequence) ==
                       static_cast<std::uint64_t>(media.mediaSequence) + i);
  }
  for (std::size_t i = 0; i < media.inits.size(); ++i) {
    VANTREL_FUZZ_CHECK(initUsed[i]);
    if (media.inits[i].byteRange) {
      CheckRange(*media.inits[i].byteRange);
    }
    for (std::size_t j = 0; j < i; ++j) {
      VANTREL_FUZZ_CHECK(!(media.inits[i] == media.inits[j]));
    }
  }
  for (std::size_t i = 0; i < media.keys.size(); ++i) {
    for (std::size_t j = 0; j < i; ++j) {
      VANTREL_FUZZ_CHECK(!(media.keys[i] == media.keys[j]));
    }
  }
  for (const vantrel::Variant& variant : variants.variants) {
    CheckUri(variant.uri, uriLines);
  }
  if (!variants.variants.empty()) {
    VANTREL_FUZZ_CHECK(master);
  }

  if (IsWellFormedText(text) && !substitutes) {
    const std::vector<std::string_view> segmentUris = UrisAfter(text, "#EXTINF");
    VANTREL_FUZZ_CHECK(media.segments.size() == segmentUris.size());
    for (std::size_t i = 0; i < media.segments.size() && i < segmentUris.size(); ++i) {
      VANTREL_FUZZ_CHECK(media.segments[i].uri == segmentUris[i]);
    }
    const std::vector<std::string_view> variantUris = UrisAfter(text, "#EXT-X-STREAM-INF");
    VANTREL_FUZZ_CHECK(variants.variants.size() == variantUris.size());
    for (std::size_t i = 0; i < variants.variants.size() && i < variantUris.size(); ++i) {
      VANTREL_FUZZ_CHECK(variants.variants[i].uri == variantUris[i]);
    }
    bool listsVariants = false;
    for (const std::string_view line : SplitAt(text, '\n')) {
      listsVariants = listsVariants || TagName(TrimLine(line)) == "#EXT-X-STREAM-INF";
    }
    VANTREL_FUZZ_CHECK(master == listsVariants);
  }
  return 0;
}
