/*
 * Reads the WebVTT segments of an HLS subtitle rendition and joins them into one file on the
 * video's timeline. ReadWebVttSegment splits a segment into header definitions and cues and takes
 * its X-TIMESTAMP-MAP; JoinWebVttSegments unwraps each map's 33-bit MPEG time against the previous
 * one, shifts each cue by that time less the video's start and the map's local time, drops
 * duplicates and sorts; WebVttText writes the result. Cue times are milliseconds, shifts ticks.
 */
#include "merge/webvtt.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <set>
#include <tuple>

namespace vantrel {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kArrow = "-->";
// Turns milliseconds into MPEG ticks and back: 90 with the 90 kHz clock.
constexpr std::int64_t kTicksPerMillisecond = kMpegTicksPerSecond / 1000;

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) {
    text.remove_prefix(1);
  }
  while (!text.empty() && IsBlank(text.back())) {
    text.remove_suffix(1);
  }
  return text;
}

// A run of ASCII digits, all of the text; none for anything else.
std::optional<std::int64_t> Digits(std::string_view text) {
  std::int64_t value = 0;
  // from_chars alone would take a leading minus sign, so every character is also checked to be a
  // digit; a value too large for 64 bits fails through `error`.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() ||
      !std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  return value;
}

// A line that starts a block of its kind: the word alone or followed by a blank.
bool StartsBlock(std::string_view line, std::string_view word) {
  return line.starts_with(word) && (line.size() == word.size() || IsBlank(line[word.size()]));
}

// The text's lines with CRLF and CR read as LF, without a byte-order mark.
std::vector<std::string_view> WebVttLines(std::string_view text, std::string& normalized) {
  if (text.starts_with(kByteOrderMark)) {
    text.remove_prefix(kByteOrderMark.size());
  }
  normalized = ReplaceAll(ReplaceAll(text, "\r\n", "\n"), "\r", "\n");
  std::vector<std::string_view> lines;
  // The returned views point into `normalized`, so it must outlive them; a final newline adds no
  // empty last line, as "a\n" gives one line.
  std::string_view rest = normalized;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    lines.push_back(rest.substr(0, end));
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  }
  return lines;
}

// "start --> end settings"; none when either time is not one.
std::optional<WebVttCue> ReadTimingLine(std::string_view line) {
  // Called only for a line holding the arrow, so `arrow` is found; the end time runs to the first
  // blank and whatever follows is kept as the cue's settings.
  const std::size_t arrow = line.find(kArrow);
  const std::optional<std::int64_t> start = ReadWebVttTime(TrimBlanks(line.substr(0, arrow)));
  std::string_view rest = TrimBlanks(line.substr(arrow + kArrow.size()));
  std::size_t endLength = 0;
  while (endLength < rest.size() && !IsBlank(rest[endLength])) {
    ++endLength;
  }
  const std::optional<std::int64_t> end = ReadWebVttTime(rest.substr(0, endLength));
  if (!start || !end) {
    return std::nullopt;
  }
  return WebVttCue{
      .start = *start, .end = *end, .settings = std::string(TrimBlanks(rest.substr(endLength)))};
}

std::string JoinLines(const std::vector<std::string_view>& lines, std::size_t from) {
  std::string text;
  for (std::size_t i = from; i < lines.size(); ++i) {
    text.append(i > from ? "\n" : "").append(lines[i]);
  }
  return text;
}

// Division that rounds half up, also below zero.
std::int64_t RoundedQuotient(std::int64_t value, std::int64_t divisor) {
  const std::int64_t shifted = value + divisor / 2;
  // Rounds half up on both sides: 135/90 gives 2, -135/90 gives -1 and -46/90 gives -1.
  return shifted >= 0 ? shifted / divisor : -((-shifted + divisor - 1) / divisor);
}

// `ticks` taken as the timestamp closest to `previous` that equals it modulo 2^33.
std::int64_t Unwrapped(std::int64_t ticks, std::int64_t previous) {
  // The difference is brought into [0, 2^33), then into [-2^32, 2^32): with `previous` 90000 ticks
  // before the wrap and `ticks` 90000, the result is 2^33 + 90000, 2 s later rather than about 26
  // hours earlier.
  std::int64_t difference =
      ((ticks - previous) % kMpegTimestampWrap + kMpegTimestampWrap) % kMpegTimestampWrap;
  if (difference >= kMpegTimestampWrap / 2) {
    difference -= kMpegTimestampWrap;
  }
  return previous + difference;
}

}  // namespace

std::optional<std::int64_t> ReadWebVttTime(std::string_view text) {
  const std::size_t dot = text.rfind('.');
  // Exactly three fraction digits are needed and minutes and seconds of two digits each, hours
  // optional and of any width: "01:02:03.456" gives ((1·60+2)·60+3)·1000+456 = 3723456 ms,
  // "2:03.456" none.
  if (dot == std::string_view::npos || text.size() - dot != 4) {
    return std::nullopt;
  }
  const std::string_view clock = text.substr(0, dot);
  if (clock.ends_with(':')) {
    return std::nullopt;
  }
  const std::optional<std::int64_t> thousandths = Digits(text.substr(dot + 1));
  const std::vector<std::string> parts = Split(clock, ":");
  if (!thousandths || parts.size() < 2 || parts.size() > 3 || parts[parts.size() - 1].size() != 2 ||
      parts[parts.size() - 2].size() != 2) {
    return std::nullopt;
  }
  const std::optional<std::int64_t> seconds = Digits(parts[parts.size() - 1]);
  const std::optional<std::int64_t> minutes = Digits(parts[parts.size() - 2]);
  const std::optional<std::int64_t> hours =
      parts.size() == 3 ? Digits(parts[0]) : std::optional<std::int64_t>(0);
  // More than a million hours is no cue time, and would overflow below.
  if (!seconds || !minutes || !hours || *seconds > 59 || *minutes > 59 || *hours > 1'000'000) {
    return std::nullopt;
  }
  return ((*hours * 60 + *minutes) * 60 + *seconds) * 1000 + *thousandths;
}

std::string WebVttTimeText(std::int64_t milliseconds) {
  char text[48];
  // Hours are not wrapped at 24, so 90000000 ms prints as "25:00:00.000".
  std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld.%03lld",
                static_cast<long long>(milliseconds / 3600000),
                static_cast<long long>(milliseconds / 60000 % 60),
                static_cast<long long>(milliseconds / 1000 % 60),
                static_cast<long long>(milliseconds % 1000));
  return text;
}

std::optional<TimestampMap> ReadTimestampMap(std::string_view line) {
  constexpr std::string_view kName = "X-TIMESTAMP-MAP=";
  line = TrimBlanks(line);
  if (!line.starts_with(kName)) {
    return std::nullopt;
  }
  std::optional<std::int64_t> ticks;
  TimestampMap map;
  for (const std::string& field : Split(line.substr(kName.size()), ",")) {
    const std::string_view item = TrimBlanks(field);
    if (item.starts_with("MPEGTS:")) {
      ticks = Digits(item.substr(7));
    } else if (item.starts_with("LOCAL:")) {
      // An unreadable LOCAL counts as 0, while a missing or non-numeric MPEGTS makes the whole
      // line none.
      map.localMilliseconds = ReadWebVttTime(item.substr(6)).value_or(0);
    }
  }
  if (!ticks) {
    return std::nullopt;
  }
  map.mpegTicks = *ticks % kMpegTimestampWrap;  // a 33-bit clock: higher bits mean nothing
  return map;
}

std::optional<WebVttSegment> ReadWebVttSegment(std::string_view text) {
  std::string normalized;
  const std::vector<std::string_view> lines = WebVttLines(text, normalized);
  if (lines.empty() || !StartsBlock(lines[0], "WEBVTT")) {
    return std::nullopt;
  }
  WebVttSegment segment;
  std::size_t at = 1;
  // The header runs to the first blank line, or to a cue written without one.
  for (; at < lines.size() && !lines[at].empty() && lines[at].find(kArrow) == std::string::npos;
       ++at) {
    if (const std::optional<TimestampMap> map = ReadTimestampMap(lines[at])) {
      segment.map = map;
    }
  }
  while (at < lines.size()) {
    if (lines[at].empty()) {
      ++at;
      continue;
    }
    std::vector<std::string_view> block;
    for (; at < lines.size() && !lines[at].empty(); ++at) {
      block.push_back(lines[at]);
    }
    // The timing line is the block's first, or its second after an identifier.
    std::optional<std::size_t> timing;
    // Only the first two lines are searched, so a block whose arrow comes later is dropped, as are
    // blocks of other kinds such as NOTE unless an arrow appears in their first two lines.
    for (std::size_t i = 0; i < std::min<std::size_t>(2, block.size()) && !timing; ++i) {
      if (block[i].find(kArrow) != std::string_view::npos) {
        timing = i;
      }
    }
    if (timing) {
      // A block whose timing line does not read is dropped; the cue's text is every line after the
      // timing line, joined with LF.
      if (std::optional<WebVttCue> cue = ReadTimingLine(block[*timing])) {
        cue->text = JoinLines(block, *timing + 1);
        segment.cues.push_back(std::move(*cue));
      }
    } else if (segment.cues.empty() &&
               (StartsBlock(block[0], "STYLE") || StartsBlock(block[0], "REGION"))) {
      // Definitions count only before the first cue.
      segment.definitions.push_back(JoinLines(block, 0));
    }
  }
  return segment;
}

JoinedWebVtt JoinWebVttSegments(const std::vector<std::string>& segments,
                                std::int64_t videoStartTicks) {
  JoinedWebVtt joined;
  std::set<std::string> definitionsSeen;
  std::set<std::tuple<std::int64_t, std::int64_t, std::string, std::string>> cuesSeen;
  // Carried from segment to segment, starting at the video's start, so each map is unwrapped
  // against the last one seen.
  std::int64_t previousTicks = videoStartTicks;
  for (const std::string& text : segments) {
    const std::optional<WebVttSegment> segment = ReadWebVttSegment(text);
    if (!segment) {
      continue;
    }
    for (const std::string& definition : segment->definitions) {
      if (definitionsSeen.insert(definition).second) {
        joined.definitions.push_back(definition);
      }
    }
    std::int64_t shiftTicks = 0;
    if (segment->map) {
      previousTicks = Unwrapped(segment->map->mpegTicks, previousTicks);
      // With the video starting at 126000 ticks, MPEGTS:900000 with LOCAL 0 shifts by 774000
      // ticks, and a cue at 1000 ms moves to (90000 + 774000) / 90 = 9600 ms; a segment without a
      // map is not shifted.
      shiftTicks =
          previousTicks - videoStartTicks - segment->map->localMilliseconds * kTicksPerMillisecond;
    }
    const auto moved = [&](std::int64_t milliseconds) {
      return RoundedQuotient(milliseconds * kTicksPerMillisecond + shiftTicks,
                             kTicksPerMillisecond);
    };
    for (const WebVttCue& cue : segment->cues) {
      WebVttCue placed = cue;
      // A cue starting before the video is cut to start at 0; one ending at or before 0, ending
      // before it starts, or equal in times, settings and text to one already placed is dropped.
      placed.start = std::max<std::int64_t>(0, moved(cue.start));
      placed.end = moved(cue.end);
      if (placed.end <= 0 || placed.end < placed.start ||
          !cuesSeen.emplace(placed.start, placed.end, placed.settings, placed.text).second) {
        continue;
      }
      joined.cues.push_back(std::move(placed));
    }
  }
  // Stable, so cues with the same start keep the order of their segments.
  std::ranges::stable_sort(joined.cues, {}, &WebVttCue::start);
  return joined;
}

std::string WebVttText(const JoinedWebVtt& joined) {
  // Each definition and each cue is preceded by a blank line, and a cue with empty text gets no
  // text line.
  std::string text = "WEBVTT\n";
  for (const std::string& definition : joined.definitions) {
    text.append("\n").append(definition).append("\n");
  }
  for (const WebVttCue& cue : joined.cues) {
    text.append("\n")
        .append(WebVttTimeText(cue.start))
        .append(" --> ")
        .append(WebVttTimeText(cue.end))
        .append(cue.settings.empty() ? "" : " ")
        .append(cue.settings)
        .append("\n")
        .append(cue.text)
        .append(cue.text.empty() ? "" : "\n");
  }
  return text;
}

}  // namespace vantrel
