// A finished video is the whole video: its length is checked against what the pieces hold,
// not against the playlist's #EXTINF, which packagers round; and a segment served cut short
// (status 200, an honest short length, its first packets intact) is a failed attempt.

#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <sstream>

#include "download_fixture.h"
#include "gui/control_table.h"

namespace vantrel {
namespace {

using test::DownloadTest;
namespace fs = std::filesystem;

// The sum of a playlist's #EXTINF durations.
double PlaylistSeconds(const std::string& playlist) {
  double total = 0;
  const std::regex extinf("#EXTINF:([0-9.]+)");
  for (auto it = std::sregex_iterator(playlist.begin(), playlist.end(), extinf);
       it != std::sregex_iterator(); ++it) {
    total += std::stod((*it)[1]);
  }
  return total;
}

// The media the playlist's segments hold, as ffprobe reads each file (ffprobe reads a playlist's
// own length from its #EXTINF).
double SegmentsSeconds(const std::string& folder, const std::string& playlist) {
  double total = 0;
  std::istringstream lines(playlist);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line[0] != '#') {
      total += test::ProbeDuration(folder + "/" + line);
    }
  }
  return total;
}

// The playlist with every #EXTINF duration multiplied by `factor`, as a packager that writes
// 2.1 for 2.0 does.
std::string ScaledDurations(const std::string& playlist, double factor) {
  std::string scaled;
  const std::regex extinf("#EXTINF:([0-9.]+)");
  auto last = playlist.cbegin();
  for (auto it = std::sregex_iterator(playlist.begin(), playlist.end(), extinf);
       it != std::sregex_iterator(); ++it) {
    scaled.append(last, (*it)[0].first);
    char duration[32];
    std::snprintf(duration, sizeof duration, "#EXTINF:%.3f", std::stod((*it)[1]) * factor);
    scaled += duration;
    last = (*it)[0].second;
  }
  scaled.append(last, playlist.cend());
  return scaled;
}

class MediaLengthTest : public DownloadTest {
 protected:
  static void SetUpTestSuite() {
    DownloadTest::SetUpTestSuite();
    // Keyframes every 2.4 s, durations rounded to whole seconds (as playlists before version
    // 3 must write them): every #EXTINF says 2 where the media holds 2.4.
    test::StreamOptions rounded;
    rounded.seconds = 12;
    rounded.segmentSeconds = 2;
    rounded.keyframeFrames = 24;
    rounded.hlsFlags = "round_durations";
    fs::create_directories(streams_->File("rounded"));
    ASSERT_TRUE(test::MakeStream(streams_->File("rounded"), rounded));
    // 30 s in segments of 3 s, for durations written 5 % long.
    test::StreamOptions longer;
    longer.seconds = 30;
    longer.segmentSeconds = 3;
    fs::create_directories(streams_->File("longer"));
    ASSERT_TRUE(test::MakeStream(streams_->File("longer"), longer));
    // 8 s in segments of 4 s, for a segment cut short.
    test::StreamOptions cut;
    cut.seconds = 8;
    cut.segmentSeconds = 4;
    fs::create_directories(streams_->File("cut"));
    ASSERT_TRUE(test::MakeStream(streams_->File("cut"), cut));
    // The same in fMP4 segments.
    cut.fragmented = true;
    cut.segmentPattern = "seg-%d.m4s";
    fs::create_directories(streams_->File("cutfmp4"));
    ASSERT_TRUE(test::MakeStream(streams_->File("cutfmp4"), cut));
  }

  // The whole log, also what the window cleared after the merge.
  std::string WholeLog() { return window.EverAppended(kLogBox); }
};

TEST_F(MediaLengthTest, PlaylistsWithRoundedDurationsMergeAndAreKept) {
  const std::string rounded = Stream("rounded/index.m3u8");
  const double roundedMedia = SegmentsSeconds(streams_->File("rounded"), rounded);
  const std::string scaled = ScaledDurations(Stream("longer/index.m3u8"), 1.05);
  Serve("/longer/scaled.m3u8", scaled);
  const double scaledMedia = SegmentsSeconds(streams_->File("longer"), scaled);
  const struct {
    const char* url;
    double playlistSeconds;
    double mediaSeconds;
  } cases[] = {
      {"/rounded/index.m3u8", PlaylistSeconds(rounded), roundedMedia},
      {"/longer/scaled.m3u8", PlaylistSeconds(scaled), scaledMedia},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    // The playlist is off by more than the check allows (1 s or 2 %).
    ASSERT_GT(std::abs(c.playlistSeconds - c.mediaSeconds), std::max(1.0, c.mediaSeconds * 0.02));
    fs::remove(downloads.File("task.mp4"));
    fs::remove_all(downloads.File("task"));
    DownloadAndMerge(server.Url(c.url));
    const std::string video = downloads.File("task.mp4");
    ASSERT_TRUE(fs::exists(video)) << WholeLog();
    EXPECT_EQ(task()->State(), TaskState::kMerged) << WholeLog();
    EXPECT_NEAR(test::ProbeDuration(video), c.mediaSeconds, 0.3);
    EXPECT_NE(WholeLog().find("注意：播放列表标注的时长为 "), std::string::npos) << WholeLog();
    EXPECT_EQ(WholeLog().find("视频检查未通过"), std::string::npos) << WholeLog();
  }
}

TEST_F(MediaLengthTest, ASegmentCutShortIsRetriedUntilItComesWhole) {
  const std::string whole = Stream("cut/seg-1.ts");
  // Its first tenth, on a packet boundary: a stream that plays, and ends early.
  const std::string start = whole.substr(0, whole.size() / 10 / 188 * 188);
  server.Script("/cut/seg-1.ts", {{.body = start}, {.body = whole}});
  DownloadAndMerge(server.Url("/cut/index.m3u8"));
  const std::string video = downloads.File("task.mp4");
  ASSERT_TRUE(fs::exists(video)) << LogText();
  EXPECT_NE(WholeLog().find(">>文件下载失败:seg-1.ts（文件内容不完整）"), std::string::npos)
      << WholeLog();
  EXPECT_EQ(server.RequestCount("/cut/seg-1.ts"), 2);
  EXPECT_EQ(test::ReadFileBytes(TaskFile("seg-1.ts")), whole);
  EXPECT_NEAR(test::ProbeDuration(video), test::ProbeDuration(streams_->File("cut/index.m3u8")),
              0.3);
}

TEST_F(MediaLengthTest, ASegmentAlwaysCutShortFailsTheTaskNamingIt) {
  const std::string whole = Stream("cut/seg-1.ts");
  server.Script("/cut/seg-1.ts", {{.body = whole.substr(0, whole.size() / 10 / 188 * 188)}});
  DownloadAndMerge(server.Url("/cut/index.m3u8"));
  EXPECT_EQ(task()->State(), TaskState::kFailed);
  EXPECT_EQ(task()->failureReason, "文件下载失败:seg-1.ts（文件内容不完整）");
  EXPECT_EQ(server.RequestCount("/cut/seg-1.ts"), 3);
  EXPECT_FALSE(fs::exists(downloads.File("task.mp4")));
  EXPECT_FALSE(fs::exists(TaskFile("seg-1.ts")));
}

}  // namespace
}  // namespace vantrel

namespace vantrel {
namespace {

// A fragment is measured with its init section's clocks, so it waits for that section: one cut
// short is caught though the init section comes late, before anything is merged.
TEST_F(MediaLengthTest, AnFmp4SegmentCutShortIsCaughtThoughItsInitSectionComesLate) {
  ASSERT_TRUE(fs::exists(streams_->File("cutfmp4/init.mp4")));
  test::ScriptedResponse slowInit;
  slowInit.body = Stream("cutfmp4/init.mp4");
  slowInit.delaySeconds = 0.5;
  server.Script("/cutfmp4/init.mp4", {slowInit});
  const std::string whole = Stream("cutfmp4/seg-0.m4s");
  server.Script("/cutfmp4/seg-0.m4s", {{.body = whole.substr(0, whole.size() / 10)}});
  DownloadAndMerge(server.Url("/cutfmp4/index.m3u8"));
  EXPECT_EQ(task()->State(), TaskState::kFailed) << WholeLog();
  EXPECT_EQ(task()->failureReason, "文件下载失败:seg-0.m4s（文件内容不完整）");
  EXPECT_EQ(server.RequestCount("/cutfmp4/seg-0.m4s"), 3);
  EXPECT_FALSE(fs::exists(downloads.File("task.mp4")));
}

}  // namespace
}  // namespace vantrel
