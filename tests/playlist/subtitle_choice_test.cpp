/*
 * Tests subtitle selection. LanguageMatches decides whether a language wish fits a rendition's
 * tag. ChooseSubtitles takes, from a master read by ReadMasterPlaylist, the subtitle renditions of
 * the variant's group that have a URI, filtered by the wished languages.
 */
#include "playlist/subtitle_choice.h"

#include <gtest/gtest.h>

namespace vantrel {
namespace {

// A wish matches when, trimmed and compared without case, it equals the tag or a prefix of it
// ending at a '-'. "zh" does not fit "zho", and an empty tag or wish never matches.
TEST(LanguageMatches, PrefixesEndingAtASubtag) {
  struct Case {
    std::string tag;
    std::string wish;
    bool matches;
  };
  const Case cases[] = {
      {"zh-Hans", "zh", true}, {"zh-Hans", "ZH", true},
      {"zh", "zh", true},      {"zh-Hans-CN", "zh-hans", true},
      {"zho", "zh", false},    {"zh", "zh-Hans", false},
      {"en-US", "en", true},   {"en", " en ", true},
      {"", "en", false},       {"en", "", false},
      {"fr", "en", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LanguageMatches(c.tag, c.wish), c.matches) << c.tag << " / " << c.wish;
  }
}

// RFC 8216 4.3.4.2.1: a variant names its SUBTITLES group; the renditions of other groups,
// and those without a URI, are no subtitle playlists of this variant.
const char* const kMaster =
    "#EXTM3U\n"
    "#EXT-X-MEDIA:TYPE=SUBTITLES,GROUP-ID=\"subs\",NAME=\"English\",LANGUAGE=\"en\","
    "URI=\"en.m3u8\"\n"
    "#EXT-X-MEDIA:TYPE=SUBTITLES,GROUP-ID=\"subs\",NAME=\"简体\",LANGUAGE=\"zh-Hans\","
    "URI=\"zh-hans.m3u8\"\n"
    "#EXT-X-MEDIA:TYPE=SUBTITLES,GROUP-ID=\"subs\",NAME=\"繁體\",LANGUAGE=\"zh-Hant\","
    "URI=\"zh-hant.m3u8\"\n"
    "#EXT-X-MEDIA:TYPE=SUBTITLES,GROUP-ID=\"subs\",NAME=\"No playlist\",LANGUAGE=\"fr\"\n"
    "#EXT-X-MEDIA:TYPE=SUBTITLES,GROUP-ID=\"other\",NAME=\"Other\",LANGUAGE=\"en\","
    "URI=\"other.m3u8\"\n"
    "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"subs\",NAME=\"Audio\",LANGUAGE=\"en\",URI=\"a.m3u8\"\n"
    "#EXT-X-STREAM-INF:BANDWIDTH=1,SUBTITLES=\"subs\"\n"
    "with.m3u8\n"
    "#EXT-X-STREAM-INF:BANDWIDTH=2\n"
    "without.m3u8\n"
    "#EXT-X-STREAM-INF:BANDWIDTH=3,SUBTITLES=NONE\n"
    "none.m3u8\n";

// Collects the rendition URIs in the order ChooseSubtitles returns them.
std::vector<std::string> Uris(const std::vector<Rendition>& renditions) {
  std::vector<std::string> uris;
  for (const Rendition& rendition : renditions) {
    uris.push_back(rendition.uri);
  }
  return uris;
}

// A variant without SUBTITLES and one with SUBTITLES=NONE both read as an empty group, so neither
// gets subtitles.
TEST(ChooseSubtitles, TheVariantsGroupByLanguage) {
  const MasterPlaylist master = ReadMasterPlaylist(kMaster);
  ASSERT_EQ(master.variants.size(), 3u);
  EXPECT_EQ(master.variants[0].subtitleGroup, "subs");
  EXPECT_EQ(master.variants[1].subtitleGroup, "");
  EXPECT_EQ(master.variants[2].subtitleGroup, "");
  struct Case {
    std::size_t variant;
    StreamChoice streams;
    std::vector<std::string> uris;
  };
  // Only the three "subs" renditions with a URI qualify. The output keeps master order, not wish
  // order: {"zh-hant", "EN"} yields en before zh-hant. A wish matching nothing, or subtitles
  // turned off, yields none.
  const Case cases[] = {
      {0, {}, {"en.m3u8", "zh-hans.m3u8", "zh-hant.m3u8"}},
      {0, {.subtitleLanguages = {"zh"}}, {"zh-hans.m3u8", "zh-hant.m3u8"}},
      {0, {.subtitleLanguages = {"zh-hant", "EN"}}, {"en.m3u8", "zh-hant.m3u8"}},
      {0, {.subtitleLanguages = {"de"}}, {}},
      {0, {.subtitles = false}, {}},
      {1, {}, {}},
      {2, {}, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Uris(ChooseSubtitles(master, master.variants[c.variant], c.streams)), c.uris)
        << c.variant;
  }
  const std::vector<Rendition> all = ChooseSubtitles(master, master.variants[0], {});
  // The name and language come through exactly as written in the master, without any case change.
  EXPECT_EQ(all[1].name, "简体");
  EXPECT_EQ(all[1].language, "zh-Hans");
}

}  // namespace
}  // namespace vantrel
