#include "merge/webvtt.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vantrel {
namespace {

// Seconds and milliseconds, as the expected times are worked out below.
constexpr std::int64_t Ms(std::int64_t seconds, std::int64_t milliseconds = 0) {
  return seconds * 1000 + milliseconds;
}

TEST(WebVttTime, ReadAndWritten) {
  struct Case {
    std::string text;
    std::optional<std::int64_t> milliseconds;
  };
  const std::vector<Case> cases = {
      {"00:00:01.500", Ms(1, 500)},
      {"01:02:03.456", Ms(3723, 456)},
      {"02:03.456", Ms(123, 456)},
      {"100:00:00.000", Ms(360000)},
      {"00:60:00.000", std::nullopt},
      {"00:00:60.000", std::nullopt},
      {"00:00:01.5", std::nullopt},
      {"0:01.500", std::nullopt},
      {"00:01:.500", std::nullopt},
      {"00:00:01,500", std::nullopt},
      {"", std::nullopt},
      {"aa:bb.ccc", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReadWebVttTime(c.text), c.milliseconds) << c.text;
  }
  EXPECT_EQ(WebVttTimeText(Ms(3723, 456)), "01:02:03.456");
  EXPECT_EQ(WebVttTimeText(0), "00:00:00.000");
  EXPECT_EQ(WebVttTimeText(Ms(360000, 7)), "100:00:00.007");
}

TEST(WebVttTime, TimestampMapInEitherOrder) {
  EXPECT_EQ(ReadTimestampMap("X-TIMESTAMP-MAP=MPEGTS:900000,LOCAL:00:00:00.000"),
            (TimestampMap{900000, 0}));
  EXPECT_EQ(ReadTimestampMap("X-TIMESTAMP-MAP=LOCAL:00:01:40.000,MPEGTS:181800"),
            (TimestampMap{181800, Ms(100)}));
  EXPECT_EQ(ReadTimestampMap("X-TIMESTAMP-MAP=LOCAL:00:00:00.000"), std::nullopt);
  EXPECT_EQ(ReadTimestampMap("X-TIMESTAMP-MAP=MPEGTS:-1,LOCAL:00:00:00.000"), std::nullopt);
  EXPECT_EQ(ReadTimestampMap("Kind: captions"), std::nullopt);
}

// Each case: the segments of one rendition and the video's first timestamp, and the cues the
// joined text must hold. A segment with X-TIMESTAMP-MAP=MPEGTS:m,LOCAL:l puts a cue at
// cue - l + m / 90000 - start (RFC 8216 section 3.5).
struct JoinCase {
  std::string name;
  std::vector<std::string> segments;
  std::int64_t videoStartTicks = 0;
  std::vector<WebVttCue> cues;
};

TEST(JoinWebVttSegments, CuesOnTheVideosTimeline) {
  const std::vector<JoinCase> cases = {
      {"no map: the times are kept",
       {"WEBVTT\n\n00:00.500 --> 00:01.500\nHello\n", "WEBVTT\n\n00:01.800 --> 00:03.200\nWorld\n"},
       126000,
       {{Ms(0, 500), Ms(1, 500), "", "Hello"}, {Ms(1, 800), Ms(3, 200), "", "World"}}},
      // 900000 ticks are 10 s; the video starts at 126000 ticks, 1.4 s: 1 - 0 + 10 - 1.4.
      {"the map moves the cues",
       {"WEBVTT\nX-TIMESTAMP-MAP=MPEGTS:900000,LOCAL:00:00:00.000\n\n"
        "00:00:01.000 --> 00:00:02.000\nMoved\n"},
       126000,
       {{Ms(9, 600), Ms(10, 600), "", "Moved"}}},
      // LOCAL 100 s stands for MPEGTS 126000 (the video's start): 100.5 s is 0.5 s of video.
      {"a local time other than zero",
       {"WEBVTT\nX-TIMESTAMP-MAP=LOCAL:00:01:40.000,MPEGTS:126000\n\n"
        "00:01:40.500 --> 00:01:41.250 align:start line:0\nFirst\nline two\n"},
       126000,
       {{Ms(0, 500), Ms(1, 250), "align:start line:0", "First\nline two"}}},
      // The video starts 100000 ticks before the 33-bit wrap; the segment's 80000 comes after
      // it: 100000 + 80000 ticks = 2 s later, so 0.5 s is at 2.5 s.
      {"the 33-bit wrap",
       {"WEBVTT\nX-TIMESTAMP-MAP=MPEGTS:80000,LOCAL:00:00:00.000\n\n"
        "00:00:00.500 --> 00:00:01.000\nAfter the wrap\n"},
       kMpegTimestampWrap - 100000,
       {{Ms(2, 500), Ms(3), "", "After the wrap"}}},
      // One segment ahead of the wrap and one after it, the video starting before both.
      {"a wrap between segments",
       {"WEBVTT\nX-TIMESTAMP-MAP=MPEGTS:8589834592,LOCAL:00:00:00.000\n\n"
        "00:00:00.000 --> 00:00:00.500\nBefore\n",
        "WEBVTT\nX-TIMESTAMP-MAP=MPEGTS:80000,LOCAL:00:00:00.000\n\n"
        "00:00:00.000 --> 00:00:00.500\nAfter\n"},
       kMpegTimestampWrap - 190000,
       {{Ms(1), Ms(1, 500), "", "Before"}, {Ms(3), Ms(3, 500), "", "After"}}},
      {"a cue across a boundary is written in both segments and kept once",
       {"WEBVTT\nX-TIMESTAMP-MAP=MPEGTS:90000,LOCAL:00:00:00.000\n\n"
        "1\n00:00:00.500 --> 00:00:02.500\nLong\n",
        // 2 s of MPEG time past the video's 1 s start is 10 s here: local = media + 9 s.
        "WEBVTT\nX-TIMESTAMP-MAP=MPEGTS:180000,LOCAL:00:00:10.000\n\n"
        "2\n00:00:09.500 --> 00:00:11.500\nLong\n\n"
        "3\n00:00:10.600 --> 00:00:11.000\nNext\n"},
       90000,
       {{Ms(0, 500), Ms(2, 500), "", "Long"}, {Ms(1, 600), Ms(2), "", "Next"}}},
      {"CRLF and CR line ends, a byte-order mark, NOTE blocks",
       {"\xEF\xBB\xBFWEBVTT - title\r\nX-TIMESTAMP-MAP=MPEGTS:0,LOCAL:00:00:00.000\r\n\r\n"
        "NOTE a comment\r\nover two lines\r\n\r\n"
        "00:00:00.100 --> 00:00:00.900\r\nCRLF\r\n\r\n",
        "WEBVTT\r\r00:00:01.100 --> 00:00:01.900\rCR\r"},
       0,
       {{Ms(0, 100), Ms(0, 900), "", "CRLF"}, {Ms(1, 100), Ms(1, 900), "", "CR"}}},
      {"cues before the video start are cut or dropped",
       {"WEBVTT\nX-TIMESTAMP-MAP=MPEGTS:0,LOCAL:00:00:00.000\n\n"
        "00:00:00.000 --> 00:00:01.000\nGone\n\n00:00:00.500 --> 00:00:03.000\nCut\n"},
       180000,
       {{0, Ms(1), "", "Cut"}}},
      {"no WebVTT and broken timings are skipped",
       {"<html>not subtitles</html>",
        "WEBVTT\n\n00:00:0x.000 --> 00:00:01.000\nBad\n\n"
        "00:00:02.000 --> 00:00:03.000\nGood\n"},
       0,
       {{Ms(2), Ms(3), "", "Good"}}},
      {"cues sorted by start across segments",
       {"WEBVTT\n\n00:00:05.000 --> 00:00:06.000\nLater\n",
        "WEBVTT\n\n00:00:01.000 --> 00:00:02.000\nEarlier\n"},
       0,
       {{Ms(1), Ms(2), "", "Earlier"}, {Ms(5), Ms(6), "", "Later"}}},
  };
  for (const JoinCase& c : cases) {
    EXPECT_EQ(JoinWebVttSegments(c.segments, c.videoStartTicks).cues, c.cues) << c.name;
  }
}

TEST(JoinWebVttSegments, StyleAndRegionBlocksOnceBeforeTheCues) {
  const std::string style = "STYLE\n::cue { color: yellow }";
  const std::string region = "REGION\nid:top width:40%";
  const std::string segment =
      "WEBVTT\n\n" + style + "\n\n" + region +
      "\n\n00:00:01.000 --> 00:00:02.000 region:top\nHi\n\nSTYLE\n::cue { color: red }\n";
  const JoinedWebVtt joined = JoinWebVttSegments({segment, segment}, 0);
  EXPECT_EQ(joined.definitions, (std::vector<std::string>{style, region}));
  EXPECT_EQ(WebVttText(joined), "WEBVTT\n\n" + style + "\n\n" + region +
                                    "\n\n00:00:01.000 --> 00:00:02.000 region:top\nHi\n");
  EXPECT_EQ(WebVttText({}), "WEBVTT\n");
}

}  // namespace
}  // namespace vantrel
