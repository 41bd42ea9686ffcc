#pragma once

// Joining the WebVTT segments of one subtitle rendition into one WebVTT text on the video's
// timeline. Each segment is a WebVTT file of its own; its cue times are those of the
// segment's own clock, which X-TIMESTAMP-MAP ties to the MPEG-2 90 kHz clock of the media
// (RFC 8216 section 3.5). The video a merge makes starts at 0 where its first media
// timestamp was, so a cue lands at: cue - LOCAL + MPEGTS / 90000 - the video's start. A
// segment without the map keeps its times. A cue that spans a segment boundary is written in
// every segment it spans; the joined text has it once.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "base/text.h"

namespace vantrel {

// The 90 kHz ticks of the MPEG-2 system clock, which wraps after 33 bits.
inline constexpr std::int64_t kMpegTicksPerSecond = 90000;
inline constexpr std::int64_t kMpegTimestampWrap = std::int64_t{1} << 33;

// A WebVTT timestamp ("01:02:03.456" or "02:03.456") in milliseconds; none for other text.
std::optional<std::int64_t> ReadWebVttTime(std::string_view text);
// "01:02:03.456" (hours always written, at least two digits).
std::string WebVttTimeText(std::int64_t milliseconds);

// X-TIMESTAMP-MAP=MPEGTS:<ticks>,LOCAL:<cue time>.
struct TimestampMap {
  std::int64_t mpegTicks = 0;
  std::int64_t localMilliseconds = 0;
  bool operator==(const TimestampMap&) const = default;
};
// The map of a header line ("X-TIMESTAMP-MAP=MPEGTS:900000,LOCAL:00:00:00.000", either order);
// none when the line is no such map or its MPEGTS is no number.
std::optional<TimestampMap> ReadTimestampMap(std::string_view line);

struct WebVttCue {
  std::int64_t start = 0;  // milliseconds
  std::int64_t end = 0;
  std::string settings{};  // what follows the end time on the timing line ("align:start")
  std::string text{};      // its lines joined by "\n"
  bool operator==(const WebVttCue&) const = default;
};

// One segment as read: its map, the STYLE and REGION blocks before its first cue (which apply
// to every cue), and its cues in its own times. Identifiers and NOTE blocks are left out.
struct WebVttSegment {
  std::optional<TimestampMap> map{};
  std::vector<std::string> definitions{};
  std::vector<WebVttCue> cues{};
};

// Nothing when the text does not start with "WEBVTT" (after a byte-order mark). CRLF and CR
// line ends are read as LF.
std::optional<WebVttSegment> ReadWebVttSegment(std::string_view text);

// The segments joined: every segment's definitions once, then the cues moved onto the video's
// timeline (`videoStartTicks`: the video's first timestamp in 90 kHz ticks), sorted by start,
// each distinct cue once. A cue that ends before the video starts is dropped and one that
// starts before it is cut to start at 0. Texts that are no WebVTT are skipped.
struct JoinedWebVtt {
  std::vector<std::string> definitions{};
  std::vector<WebVttCue> cues{};
};
JoinedWebVtt JoinWebVttSegments(const std::vector<std::string>& segments,
                                std::int64_t videoStartTicks);

// The WebVTT file of a joined text: "WEBVTT", the definitions, then the cues.
std::string WebVttText(const JoinedWebVtt& joined);

}  // namespace vantrel
