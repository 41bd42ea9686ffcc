/*
 * Checks how a master playlist's variants are ranked and chosen for a typed quality wish, how an
 * audio rendition is picked by language, and how a variant is described as text. Master builds
 * playlist text from attribute lists and hands it to ReadMasterPlaylist, so every case goes
 * through the real reader. Numbers turns zero-based indexes into the one-based numbers the cases
 * list. Each test is table-driven, and SCOPED_TRACE names the row that fails.
 */
#include "playlist/variant_choice.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vantrel {
namespace {

// A master from "RESOLUTION=...,BANDWIDTH=..." attribute lists, one variant each, named
// v1.m3u8, v2.m3u8, ... in order.
MasterPlaylist Master(const std::vector<std::string>& attributeLists) {
  std::string text = "#EXTM3U\n";
  for (std::size_t i = 0; i < attributeLists.size(); ++i) {
    // Each variant is a stream-info tag followed by its URI line, so the third attribute list
    // becomes v3.m3u8.
    text += "#EXT-X-STREAM-INF:" + attributeLists[i] + "\nv" + std::to_string(i + 1) + ".m3u8\n";
  }
  return ReadMasterPlaylist(text);
}

// The variants' numbers in the master's order (from 1), as the log counts them.
std::vector<std::size_t> Numbers(const std::vector<std::size_t>& indexes) {
  std::vector<std::size_t> numbers;
  for (const std::size_t index : indexes) {
    // Indexes count from 0 while the cases count from 1, so index 0 becomes 1.
    numbers.push_back(index + 1);
  }
  return numbers;
}

// A wish is "best" or "worst" in any case, or digits followed by p/P for a height or k/K for
// kilobits. The k form is multiplied by 1000, so "2500k" is 2'500'000. "9223372036854775k" gives
// 9'223'372'036'854'775'000, just under the int64 maximum of 9'223'372'036'854'775'807, while one
// more thousand passes that maximum. Signs, blanks, fractions, zero, a missing or wrong suffix and
// overflow all give nullopt.
TEST(VariantChoice, QualityWishesAsTyped) {
  using Kind = QualityWish::Kind;
  const struct {
    const char* text;
    std::optional<QualityWish> wish;
  } cases[] = {
      {"best", QualityWish{.kind = Kind::kBest}},
      {"BEST", QualityWish{.kind = Kind::kBest}},
      {"Worst", QualityWish{.kind = Kind::kWorst}},
      {"720p", QualityWish{.kind = Kind::kHeight, .value = 720}},
      {"1080P", QualityWish{.kind = Kind::kHeight, .value = 1080}},
      {"2500k", QualityWish{.kind = Kind::kBandwidth, .value = 2'500'000}},
      {"1K", QualityWish{.kind = Kind::kBandwidth, .value = 1'000}},
      {"9223372036854775k",
       QualityWish{.kind = Kind::kBandwidth, .value = 9'223'372'036'854'775'000}},
      {"9223372036854776k", std::nullopt},  // past 64 bits once in bits per second
      {"99999999999999999999p", std::nullopt},
      {"0p", std::nullopt},
      {"0k", std::nullopt},
      {"-720p", std::nullopt},
      {"+720p", std::nullopt},
      {"720", std::nullopt},
      {"720px", std::nullopt},
      {"1.5k", std::nullopt},
      {" 720p", std::nullopt},
      {"best ", std::nullopt},
      {"p", std::nullopt},
      {"", std::nullopt},
      {"hd", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // The whole optional is compared, so a text that must fail has to give nullopt, not a wish
    // holding zero.
    EXPECT_EQ(ReadQualityWish(c.text), c.wish);
  }
}

// RESOLUTION is a decimal-resolution, "<width>x<height>" (RFC 8216 4.2).
TEST(VariantChoice, HeightOfAResolution) {
  const struct {
    const char* resolution;
    std::optional<std::int64_t> height;
  } cases[] = {
      {"1280x720", 720},           {"416x234", 234},
      {"", std::nullopt},          {"1280", std::nullopt},
      {"x720", std::nullopt},      {"1280x", std::nullopt},
      {"1280X720", std::nullopt},  {"1280x0", std::nullopt},
      {"1280x720p", std::nullopt}, {" 1280x720", std::nullopt},
      {"-1x720", std::nullopt},    {"1280x99999999999999999999", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.resolution);
    // Only the text after a lowercase x counts. It must be all digits and above zero, so "1280x0",
    // "1280X720" and a trailing "p" all give nullopt.
    EXPECT_EQ(ResolutionHeight(c.resolution), c.height);
  }
}

// FRAME-RATE is a decimal-floating-point (RFC 8216 4.3.4.2); anything else reads as none.
TEST(VariantChoice, FrameRatesAsRead) {
  // The frame rate is stored as a double, with 0 for none. A missing attribute, text, a negative
  // value and a unit suffix all read as 0, while "24" without a point is accepted.
  const MasterPlaylist master =
      Master({"BANDWIDTH=1,FRAME-RATE=30.000", "BANDWIDTH=1,FRAME-RATE=59.940",
              "BANDWIDTH=1,FRAME-RATE=24", "BANDWIDTH=1", "BANDWIDTH=1,FRAME-RATE=abc",
              "BANDWIDTH=1,FRAME-RATE=-30", "BANDWIDTH=1,FRAME-RATE=29.97fps"});
  std::vector<double> rates;
  for (const Variant& variant : master.variants) {
    rates.push_back(variant.frameRate);
  }
  EXPECT_EQ(rates, (std::vector<double>{30.0, 59.94, 24.0, 0, 0, 0, 0}));
}

// Among variants with a resolution, the expected ranking is by height, then higher bandwidth, then
// higher frame rate, then master order. In "frame rates" that gives 2 (59.94), then 1 and 5 (both
// 30, in master order), then 3 (no rate), then 4 (360p). A height wish takes the best variant at
// or below that height. It falls back to the lowest height, or to the best variant when none has a
// height. A bandwidth wish takes the best variant at or below that bandwidth, else the last in
// best-first order.
TEST(VariantChoice, EachWishTakesTheVariantTheRuleGives) {
  const std::vector<std::string> wishes = {"best", "worst", "720p", "1000p", "100p", "2500k", "1k"};
  const struct {
    const char* name;
    std::vector<std::string> variants;
    std::vector<std::size_t> bestFirst;  // the variants' numbers, from 1
    std::vector<std::size_t> chosen;     // per wish, in the order of `wishes`
  } cases[] = {
      {"rising",
       {"BANDWIDTH=800000,RESOLUTION=640x360", "BANDWIDTH=2500000,RESOLUTION=1280x720",
        "BANDWIDTH=5000000,RESOLUTION=1920x1080"},
       {3, 2, 1},
       {3, 1, 2, 2, 1, 2, 1}},
      {"falling",
       {"BANDWIDTH=5000000,RESOLUTION=1920x1080", "BANDWIDTH=2500000,RESOLUTION=1280x720",
        "BANDWIDTH=800000,RESOLUTION=640x360"},
       {1, 2, 3},
       {1, 3, 2, 2, 3, 2, 3}},
      // Listed in no order, and the 1080p variant (a newer codec) needs less than the 720p one.
      {"unordered",
       {"BANDWIDTH=2500000,RESOLUTION=1280x720", "BANDWIDTH=800000,RESOLUTION=640x360",
        "BANDWIDTH=2000000,RESOLUTION=1920x1080", "BANDWIDTH=1200000,RESOLUTION=854x480"},
       {3, 1, 4, 2},
       {3, 2, 1, 1, 2, 1, 2}},
      // Variant 2 is audio only; variant 4 gives no resolution but the highest bandwidth.
      {"missing resolution",
       {"BANDWIDTH=2500000,RESOLUTION=1280x720", "BANDWIDTH=64000,CODECS=\"mp4a.40.2\"",
        "BANDWIDTH=800000,RESOLUTION=640x360", "BANDWIDTH=6000000"},
       {4, 1, 3, 2},
       {4, 3, 1, 1, 3, 1, 2}},
      {"no resolution at all",
       {"BANDWIDTH=200000", "BANDWIDTH=3000000", "BANDWIDTH=800000"},
       {2, 3, 1},
       {2, 1, 2, 2, 2, 3, 1}},
      {"equal heights",
       {"BANDWIDTH=1800000,RESOLUTION=1280x720", "BANDWIDTH=3000000,RESOLUTION=1280x720",
        "BANDWIDTH=800000,RESOLUTION=640x360"},
       {2, 1, 3},
       {2, 3, 2, 2, 3, 1, 3}},
      // Equal heights and bandwidths: the frame rate, then the master's order.
      {"frame rates",
       {"BANDWIDTH=3000000,RESOLUTION=1280x720,FRAME-RATE=30.000",
        "BANDWIDTH=3000000,RESOLUTION=1280x720,FRAME-RATE=59.940",
        "BANDWIDTH=3000000,RESOLUTION=1280x720",
        "BANDWIDTH=3000000,RESOLUTION=640x360,FRAME-RATE=60.000",
        "BANDWIDTH=3000000,RESOLUTION=1280x720,FRAME-RATE=30.000"},
       {2, 1, 5, 3, 4},
       {2, 4, 2, 2, 4, 4, 4}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const MasterPlaylist master = Master(c.variants);
    // In "missing resolution" the unresolved 6 Mbit/s variant still ranks first and the audio-only
    // one last, yet "worst" expects variant 3 rather than the audio-only 2.
    EXPECT_EQ(Numbers(VariantsBestFirst(master)), c.bestFirst);
    for (std::size_t w = 0; w < wishes.size(); ++w) {
      SCOPED_TRACE(wishes[w]);
      // ChosenVariant returns a zero-based index, hence the + 1. The dereference relies on every
      // entry of wishes parsing.
      EXPECT_EQ(ChosenVariant(master, *ReadQualityWish(wishes[w])) + 1, c.chosen[w]);
    }
  }
}

TEST(VariantChoice, TheAudioOfTheAskedLanguageElseTheDefault) {
  // Group "aac" has two English tracks, a German default and an Italian one without a URI. Group
  // "other" has no default. French audio exists only in "other", while "aac" variants see French
  // only as a subtitle.
  const MasterPlaylist master = ReadMasterPlaylist(
      "#EXTM3U\n"
      "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"aac\",NAME=\"English\",LANGUAGE=\"en-US\",URI=\"en."
      "m3u8\"\n"
      "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"aac\",NAME=\"Deutsch\",LANGUAGE=\"de\",DEFAULT=YES,"
      "URI=\"de.m3u8\"\n"
      "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"aac\",NAME=\"English "
      "2\",LANGUAGE=\"en\",URI=\"en2.m3u8\"\n"
      "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"aac\",NAME=\"Italiano\",LANGUAGE=\"it\"\n"
      "#EXT-X-MEDIA:TYPE=SUBTITLES,GROUP-ID=\"subs\",NAME=\"Français\",LANGUAGE=\"fr\","
      "URI=\"fr.m3u8\"\n"
      "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"other\",NAME=\"Français\",LANGUAGE=\"fr\",URI=\"fr-a."
      "m3u8\"\n"
      "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"other\",NAME=\"Polski\",LANGUAGE=\"pl\",URI=\"pl.m3u8\"\n"
      "#EXT-X-STREAM-INF:BANDWIDTH=1,AUDIO=\"aac\",SUBTITLES=\"subs\"\nv1.m3u8\n"
      "#EXT-X-STREAM-INF:BANDWIDTH=1,AUDIO=\"other\"\nv2.m3u8\n"
      "#EXT-X-STREAM-INF:BANDWIDTH=1\nv3.m3u8\n");
  ASSERT_EQ(master.variants.size(), 3u);
  const struct {
    std::size_t variant;
    const char* language;
    const char* uri;  // "" for no audio of its own
    bool languageMissing;
  } cases[] = {
      {0, "", "de.m3u8", false},
      {0, "en", "en.m3u8", false},  // the first of "en-US" and "en"
      {0, "EN-us", "en.m3u8", false},
      {0, "de", "de.m3u8", false},
      {0, "it", "", false},        // carried in the variant itself
      {0, "fr", "de.m3u8", true},  // only a subtitle is French here
      {0, "e", "de.m3u8", true},
      {0, "eng", "de.m3u8", true},  // an ISO 639-2 code is not the RFC 5646 "en"
      {0, "en-GB", "de.m3u8", true},
      {1, "", "fr-a.m3u8", false},  // no default: the first
      {1, "pl", "pl.m3u8", false},
      {1, "de", "fr-a.m3u8", true},
      {2, "de", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.variant << " " << c.language);
    // Matching ignores case and lets "en" match "en-US" by its first subtag, taking the first such
    // track. "e", "eng" and "en-GB" match nothing, so the default is used and languageMissing is
    // set. An empty language asks for the default, or the group's first track when none is marked.
    // A variant without an AUDIO group gets no rendition and reports no missing language.
    const AudioChoice audio = ChosenAudio(master, master.variants[c.variant], c.language);
    // A rendition with no URI, like the Italian one, and no rendition at all both compare as "".
    EXPECT_EQ(audio.rendition ? master.renditions[*audio.rendition].uri : "", c.uri);
    EXPECT_EQ(audio.languageMissing, c.languageMissing);
  }
  // This is the log line for a language the variant's audio group lacks.
  EXPECT_EQ(MissingLanguageLine("fr"), "没有 fr 语言的音轨，使用默认音轨");
}

TEST(VariantChoice, OneTextPerVariant) {
  const MasterPlaylist master =
      Master({"BANDWIDTH=2500000,RESOLUTION=1280x720,FRAME-RATE=30.000,"
              "CODECS=\"avc1.64001f,mp4a.40.2\"",
              "BANDWIDTH=64000,CODECS=\"mp4a.40.2\"",
              "BANDWIDTH=7999500,RESOLUTION=1920x1080,FRAME-RATE=29.970",
              "BANDWIDTH=499,RESOLUTION=320x180,FRAME-RATE=23.976"});
  // Bandwidth is shown in kbit/s, rounded to the nearest, so 7'999'500 gives 8000 and 499 gives 0.
  // Frame rates drop trailing zeros (30.000 becomes 30, 29.970 becomes 29.97). The frame rate and
  // codecs parts are left out when absent.
  const std::vector<std::string> expected = {
      "1280x720，带宽 2500 kbit/s，帧率 30，编码 avc1.64001f,mp4a.40.2",
      "分辨率未知，带宽 64 kbit/s，编码 mp4a.40.2",
      "1920x1080，带宽 8000 kbit/s，帧率 29.97",
      "320x180，带宽 0 kbit/s，帧率 23.976",
  };
  ASSERT_EQ(master.variants.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(VariantText(master.variants[i]), expected[i]);
  }
  // For the audio-only variant, a missing resolution gets a placeholder word, while a missing
  // frame rate is an empty cell.
  const VariantCells cells = CellsOf(master.variants[1]);
  EXPECT_EQ(cells.resolution, "未知");
  EXPECT_EQ(cells.bandwidth, "64 kbit/s");
  EXPECT_EQ(cells.frameRate, "");
  EXPECT_EQ(cells.codecs, "mp4a.40.2");
}

}  // namespace
}  // namespace vantrel
