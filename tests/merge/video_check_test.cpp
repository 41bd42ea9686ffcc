#include "merge/video_check.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "base/files.h"
#include "support/stream_maker.h"
#include "support/temp_dir.h"

namespace vantrel {
namespace {

TEST(VideoCheck, ReadsFfprobesReport) {
  const ProbedMedia media =
      ReadProbeReport("codec_type=video\ncodec_type=audio\nduration=599.466000\n");
  EXPECT_TRUE(media.video);
  EXPECT_TRUE(media.audio);
  EXPECT_DOUBLE_EQ(media.seconds, 599.466);
  EXPECT_EQ(ReadProbeReport("codec_type=audio\nduration=N/A\n").seconds, -1);
  // Subtitle tracks are neither; the check is of the pictures and the sound.
  const ProbedMedia subtitled =
      ReadProbeReport("codec_type=video\ncodec_type=subtitle\nduration=4.000000\n");
  EXPECT_TRUE(subtitled.video);
  EXPECT_FALSE(subtitled.audio);
}

// Within 1 s or 2 % of the playlist's length, whichever is larger.
TEST(VideoCheck, StreamsAndLength) {
  const ProbedMedia both{true, true, -1};
  struct Case {
    ProbedMedia made;
    ProbedMedia source;
    double expected;
    const char* problem;  // nullptr: none
  };
  const Case cases[] = {
      {{true, true, 600.0}, both, 600.0, nullptr},
      {{true, true, 589.0}, both, 600.0, nullptr},
      {{true, true, 587.0}, both, 600.0, "视频时长 587.0 秒，应为 600.0 秒"},
      {{true, true, 12.0}, both, 600.0, "视频时长 12.0 秒，应为 600.0 秒"},
      {{true, true, 4.9}, both, 4.0, nullptr},
      {{true, true, 5.1}, both, 4.0, "视频时长 5.1 秒，应为 4.0 秒"},
      {{true, false, 600.0}, both, 600.0, "视频文件没有音频流"},
      {{false, true, 600.0}, both, 600.0, "视频文件没有视频流"},
      {{false, true, 600.0}, {false, true, -1}, 600.0, nullptr},
      {{false, false, -1}, both, 600.0, "视频文件无法读取"},
      {{true, true, -1}, both, 600.0, "视频时长 未知 秒，应为 600.0 秒"},
  };
  for (const Case& c : cases) {
    const std::optional<std::string> problem = VideoProblem(c.made, c.source, c.expected);
    if (c.problem == nullptr) {
      EXPECT_FALSE(problem) << std::string(*problem);
    } else {
      ASSERT_TRUE(problem) << c.problem;
      EXPECT_EQ(std::string(*problem), c.problem);
    }
  }
}

TEST(ProbeMedia, ReadsARealStreamOrTellsThereIsNoProber) {
  test::TempDir dir;
  ASSERT_TRUE(test::MakeStream(dir.path()));
  const std::string report = dir.File("report.txt");
  const ProbeResult read = ProbeMedia("ffprobe", "index.m3u8", dir.path(), report, {});
  ASSERT_EQ(read.outcome, ProbeOutcome::kRead);
  EXPECT_TRUE(read.media.video);
  EXPECT_TRUE(read.media.audio);
  EXPECT_NEAR(read.media.seconds, test::ProbeDuration(dir.File("index.m3u8")), 0.01);
  EXPECT_FALSE(std::filesystem::exists(report));

  const ProbeResult missing =
      ProbeMedia("/nonexistent/ffprobe", "index.m3u8", dir.path(), report, {});
  EXPECT_EQ(missing.outcome, ProbeOutcome::kNotStarted);
  EXPECT_FALSE(std::filesystem::exists(report));
}

}  // namespace
}  // namespace vantrel
