#include "merge/subtitle_tracks.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "merge/webvtt.h"
#include "support/stream_maker.h"
#include "support/temp_dir.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;

TEST(SubtitleFileTag, LanguageElseNameElseUndAndNeverTwice) {
  std::vector<std::string> taken;
  const std::vector<std::pair<std::pair<std::string, std::string>, std::string>> cases = {
      {{"en", "English"}, "en"},
      {{"zh-Hans", "中文"}, "zh-Hans"},
      {{"EN", "English SDH"}, "EN_2"},
      {{"../x", "dots"}, "x"},
      {{"", "Director's comments"}, "Director's comments"},
      {{"", "a/b"}, "a_b"},
      {{"", ""}, "und"},
      {{"", " "}, "und_2"},
  };
  for (const auto& [rendition, tag] : cases) {
    EXPECT_EQ(SubtitleFileTag(rendition.first, rendition.second, taken), tag)
        << rendition.first << " " << rendition.second;
  }
}

// A task with a variant and two subtitle renditions, the second one's last segment never
// stored (a recording stopped before it came).
TEST(SubtitleTracks, OnlyTheStoredSegmentsOfEachRendition) {
  Task task("http://127.0.0.1/master.m3u8");
  task.folder = "/videos/";
  task.taskName = "ep";
  const auto entry = [](std::string name, EntryKind kind) {
    return Entry{.url = "http://127.0.0.1/" + name, .fileName = name, .kind = kind};
  };
  task.entries.push_back(entry("index.m3u8", EntryKind::kPlaylist));
  task.entries.push_back(entry("seg-0.ts", EntryKind::kSegment));
  task.entries.push_back(entry("en.m3u8", EntryKind::kPlaylist));
  task.entries.push_back(entry("en-0.vtt", EntryKind::kSegment));
  task.entries.push_back(entry("zh.m3u8", EntryKind::kPlaylist));
  task.entries.push_back(entry("zh-0.vtt", EntryKind::kSegment));
  task.entries.push_back(entry("zh-1.vtt", EntryKind::kSegment));
  for (const std::size_t stored : {0, 1, 2, 3, 4, 5}) {
    task.MarkStored(stored, {.size = 10});
  }
  MediaPlan variant;
  variant.playlistEntry = 0;
  variant.segmentEntries = {1};
  MediaPlan english;
  english.role = MediaRole::kSubtitles;
  english.language = "en";
  english.name = "English";
  english.playlistEntry = 2;
  english.segmentEntries = {3};
  MediaPlan chinese = english;
  chinese.language = "zh-Hans";
  chinese.name = "中文";
  chinese.playlistEntry = 4;
  chinese.segmentEntries = {5, 6};
  task.media = {variant, english, chinese};

  const std::vector<SubtitleTrack> tracks = SubtitleTracks(task);
  ASSERT_EQ(tracks.size(), 2u);
  EXPECT_EQ(tracks[0].file, "/videos/ep.en.vtt");
  EXPECT_EQ(tracks[0].language, "eng");
  EXPECT_EQ(tracks[0].title, "English");
  EXPECT_EQ(tracks[0].segments, (std::vector<std::string>{"/videos/ep/en-0.vtt"}));
  EXPECT_EQ(tracks[1].file, "/videos/ep.zh-Hans.vtt");
  EXPECT_EQ(tracks[1].language, "zho");
  EXPECT_EQ(tracks[1].title, "中文");
  EXPECT_EQ(tracks[1].segments, (std::vector<std::string>{"/videos/ep/zh-0.vtt"}));
}

TEST(VideoStart, ReadFromTheProbersReport) {
  EXPECT_EQ(ReadStartTimeReport("start_time=1.400000\n"), 126000);
  EXPECT_EQ(ReadStartTimeReport("start_time=-0.500000\n"), -45000);
  EXPECT_EQ(ReadStartTimeReport("start_time=N/A\n"), std::nullopt);
  EXPECT_EQ(ReadStartTimeReport(""), std::nullopt);
}

// The start ffprobe reports for a real stream, read the same way, and a missing file's.
TEST(VideoStart, OfARealStream) {
  test::TempDir dir;
  ASSERT_TRUE(test::MakeStream(dir.path()));
  const VideoStart start = ProbeVideoStart("ffprobe", "index.m3u8", dir.path() + "/", {});
  EXPECT_FALSE(start.stopped);
  EXPECT_NEAR(static_cast<double>(start.ticks) / kMpegTicksPerSecond,
              test::ProbeStartSeconds(dir.File("index.m3u8")), 0.001);
  EXPECT_EQ(ProbeVideoStart("ffprobe", "missing.m3u8", dir.path() + "/", {}).ticks, 0);
  EXPECT_FALSE(fs::exists(dir.File(".ffprobe-start.log")));
}

}  // namespace
}  // namespace vantrel
