#include "merge/transcode.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/types.h>
#include <chrono>
#include <optional>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "base/files.h"
#include "support/stream_maker.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kTranscoderLog = ".ffmpeg.log";

// A stand-in transcoder or prober: a shell script that sees its last argument as "$last".
void WriteScript(const std::string& path, const std::string& body) {
  test::WriteFileBytes(path, "#!/bin/sh\nfor last; do :; done\n" + body + "\n");
  ::chmod(path.c_str(), 0755);
}

// The task folder's files and their sizes, but the transcoder's log, which a failed merge
// keeps on purpose.
std::map<std::string, std::uintmax_t> TaskFiles(const std::string& folder) {
  std::map<std::string, std::uintmax_t> files;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
    const std::string name = fs::relative(entry.path(), folder).string();
    if (entry.is_regular_file() && name != kTranscoderLog) {
      files[name] = entry.file_size();
    }
  }
  return files;
}

// A finished download's task folder holding a real stream (3 s of H.264 and AAC in 1 s
// MPEG-TS segments) whose local playlist "index.m3u8" names the segments beside it.
class MergeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_.File("task"));
    ASSERT_TRUE(test::MakeStream(dir_.File("task")));
    job_.transcoder = "ffmpeg";
    job_.taskFolder = dir_.File("task") + "/";
    job_.playlists = {"index.m3u8"};
    job_.video = dir_.File("video.mp4");
    job_.expectedSeconds = test::ProbeDuration(dir_.File("task/index.m3u8"));
    ASSERT_GT(job_.expectedSeconds, 0);
  }

  std::string TranscoderLog() const { return job_.taskFolder + std::string(kTranscoderLog); }

  // After any outcome but kMerged: no video, no temporary file, the task folder as it was.
  void ExpectNothingLeft(const std::map<std::string, std::uintmax_t>& taskFilesBefore) const {
    EXPECT_FALSE(fs::exists(job_.video));
    EXPECT_FALSE(fs::exists(TemporaryVideoPath(job_.video)));
    EXPECT_EQ(TaskFiles(dir_.File("task")), taskFilesBefore);
  }

  test::TempDir dir_;
  MergeJob job_;
};

TEST_F(MergeTest, MakesAPlayableVideoOfTheStream) {
  const auto before = TaskFiles(dir_.File("task"));
  const MergeResult result = Merge(job_, {}, {});
  ASSERT_EQ(result.outcome, MergeOutcome::kMerged) << result.reason;
  EXPECT_EQ(test::ProbeStreamTypes(job_.video), "video\naudio\n");
  EXPECT_NEAR(test::ProbeDuration(job_.video), job_.expectedSeconds, 0.2);
  EXPECT_EQ(test::DecodeErrors(job_.video), "");
  EXPECT_FALSE(fs::exists(TemporaryVideoPath(job_.video)));
  EXPECT_FALSE(fs::exists(TranscoderLog()));
  EXPECT_EQ(TaskFiles(dir_.File("task")), before);
}

// The variant's video and its audio rendition, each in a playlist of its own.
TEST_F(MergeTest, JoinsASeparateAudioRendition) {
  const std::string task = dir_.File("separate");
  fs::create_directories(task);
  ASSERT_TRUE(test::MakeSeparateAudioStream(task));
  job_.taskFolder = task + "/";
  job_.playlists = {"video/index.m3u8", "audio/index.m3u8"};
  job_.expectedSeconds = test::ProbeDuration(task + "/video/index.m3u8");
  const MergeResult result = Merge(job_, {}, {});
  ASSERT_EQ(result.outcome, MergeOutcome::kMerged) << result.reason;
  EXPECT_EQ(test::ProbeStreamTypes(job_.video), "video\naudio\n");
  EXPECT_NEAR(test::ProbeDuration(job_.video), job_.expectedSeconds, 1.0);
}

TEST_F(MergeTest, ATranscoderThatFailsLeavesNoVideo) {
  struct Case {
    std::string script;
    std::string reason;
  };
  const std::string partial = "printf partial > \"$last\"; echo boom >&2; ";
  const Case cases[] = {
      {partial + "kill -9 $$", "转码程序出错，退出码 137，详见 " + TranscoderLog()},
      {partial + "exit 1", "转码程序出错，退出码 1，详见 " + TranscoderLog()},
      {"echo boom >&2", "转码程序没有生成视频文件"},
      {": > \"$last\"; echo boom >&2", "转码程序没有生成视频文件"},
  };
  const auto before = TaskFiles(dir_.File("task"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    job_.transcoder = dir_.File("transcode");
    WriteScript(job_.transcoder, c.script);
    const MergeResult result = Merge(job_, {}, {});
    EXPECT_EQ(result.outcome, MergeOutcome::kFailed);
    EXPECT_EQ(std::string(result.reason), c.reason);
    // The transcoder's messages stay for the user to read.
    EXPECT_EQ(test::ReadFileBytes(TranscoderLog()), "boom\n");
    ExpectNothingLeft(before);
  }

  // A file that exits 0 but that the prober cannot read at all is no video to keep.
  WriteScript(job_.transcoder, partial + "exit 0");
  const MergeResult unreadable = Merge(job_, {}, {});
  EXPECT_EQ(unreadable.outcome, MergeOutcome::kFailed);
  EXPECT_EQ(std::string(unreadable.reason), "视频文件无法读取");
  ExpectNothingLeft(before);

  job_.transcoder = "/nonexistent/ffmpeg";
  const MergeResult missing = Merge(job_, {}, {});
  EXPECT_EQ(missing.outcome, MergeOutcome::kFailed);
  EXPECT_EQ(std::string(missing.reason), "无法启动转码程序 /nonexistent/ffmpeg");
  ExpectNothingLeft(before);
}

TEST_F(MergeTest, AStrayTemporaryFileIsNeverTakenForTheVideo) {
  const std::string stray = TemporaryVideoPath(job_.video);
  const MergeJob real = job_;
  test::WriteFileBytes(stray, "the start of a video an earlier run was killed writing");
  job_.transcoder = dir_.File("transcode");
  WriteScript(job_.transcoder, "exit 0");
  const MergeResult nothingMade = Merge(job_, {}, {});
  EXPECT_EQ(nothingMade.outcome, MergeOutcome::kFailed);
  EXPECT_EQ(std::string(nothingMade.reason), "转码程序没有生成视频文件");
  EXPECT_FALSE(fs::exists(stray));
  EXPECT_FALSE(fs::exists(job_.video));

  test::WriteFileBytes(stray, "the start of a video an earlier run was killed writing");
  const MergeResult merged = Merge(real, {}, {});
  ASSERT_EQ(merged.outcome, MergeOutcome::kMerged) << merged.reason;
  EXPECT_FALSE(fs::exists(stray));
  EXPECT_EQ(test::ProbeStreamTypes(real.video), "video\naudio\n");
}

// The subtitle files are written beside the video from the stored segments (one without any
// cue is left out), and go when the merge fails.
TEST_F(MergeTest, SubtitleFilesComeAndGoWithTheVideo) {
  test::WriteFileBytes(dir_.File("task/en-0.vtt"), "WEBVTT\n\n00:00.500 --> 00:01.500\nHi\n");
  test::WriteFileBytes(dir_.File("task/fr-0.vtt"), "WEBVTT\n");
  job_.subtitles = {{.file = dir_.File("video.en.vtt"),
                     .language = "eng",
                     .title = "English",
                     .segments = {dir_.File("task/en-0.vtt"), dir_.File("task/missing.vtt")}},
                    {.file = dir_.File("video.fr.vtt"),
                     .language = "fra",
                     .title = "Français",
                     .segments = {dir_.File("task/fr-0.vtt")}}};
  job_.playlistSeconds = job_.expectedSeconds;
  std::vector<std::string> log;
  const MergeResult merged = Merge(job_, {}, [&](const std::string& line) { log.push_back(line); });
  ASSERT_EQ(merged.outcome, MergeOutcome::kMerged) << merged.reason;
  EXPECT_EQ(test::ProbeStreamTypes(job_.video), "video\naudio\nsubtitle\n");
  EXPECT_EQ(test::ReadFileBytes(dir_.File("video.en.vtt")),
            "WEBVTT\n\n00:00:00.500 --> 00:00:01.500\nHi\n");
  EXPECT_FALSE(fs::exists(dir_.File("video.fr.vtt")));
  EXPECT_EQ(log, std::vector<std::string>{"字幕没有内容，未写入：Français"});

  fs::remove(job_.video);
  job_.transcoder = dir_.File("transcode");
  WriteScript(job_.transcoder, "exit 1");
  EXPECT_EQ(Merge(job_, {}, {}).outcome, MergeOutcome::kFailed);
  EXPECT_FALSE(fs::exists(dir_.File("video.en.vtt")));
  EXPECT_FALSE(fs::exists(job_.video));
}

// A video whose check fails is still the only copy there is: it is kept under its name, the
// reason given; the pieces stay as they were.
TEST_F(MergeTest, AVideoThatFailsItsCheckIsKeptWithTheReason) {
  struct Case {
    std::string transcoder;  // "" for ffmpeg itself
    double expectedSeconds;  // 0: the stream's own
    std::string reasonStart;
    std::string reasonEnd;
  };
  const Case cases[] = {
      {"", 60, "视频时长 ", " 秒，应为 60.0 秒"},
      // Half a video: the audio without the pictures.
      {"exec ffmpeg -nostdin -loglevel error -i index.m3u8 -vn -c copy -f mp4 -y \"$last\"", 0,
       "视频文件没有视频流", "视频文件没有视频流"},
  };
  const auto before = TaskFiles(dir_.File("task"));
  const MergeJob real = job_;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.transcoder);
    job_ = real;
    fs::remove(job_.video);
    if (!c.transcoder.empty()) {
      job_.transcoder = dir_.File("transcode");
      WriteScript(job_.transcoder, c.transcoder);
    }
    if (c.expectedSeconds > 0) {
      job_.expectedSeconds = c.expectedSeconds;
    }
    std::vector<MergeOutcome> recorded;
    job_.recordVideo = [&](MergeOutcome outcome) {
      EXPECT_FALSE(fs::exists(job_.video)) << "recorded after the video took its name";
      recorded.push_back(outcome);
      return true;
    };
    const MergeResult result = Merge(job_, {}, {});
    EXPECT_EQ(result.outcome, MergeOutcome::kCheckFailed);
    EXPECT_EQ(recorded, std::vector<MergeOutcome>{MergeOutcome::kCheckFailed});
    const std::string reason = std::string(result.reason);
    EXPECT_TRUE(reason.starts_with(c.reasonStart) && reason.ends_with(c.reasonEnd)) << reason;
    EXPECT_GT(fs::file_size(job_.video), 0u);
    EXPECT_FALSE(fs::exists(TemporaryVideoPath(job_.video)));
    EXPECT_EQ(TaskFiles(dir_.File("task")), before);
  }
}

// A playlist that rounds its durations (whole seconds, as before version 3) is no fault of
// the video: the check goes by the media, and the difference is a note.
TEST_F(MergeTest, RoundedPlaylistDurationsAreANoteNotAFailure) {
  job_.playlistSeconds = job_.expectedSeconds * 1.05 + 2;
  std::vector<MergeOutcome> recorded;
  job_.recordVideo = [&](MergeOutcome outcome) {
    recorded.push_back(outcome);
    return true;
  };
  std::vector<std::string> lines;
  const MergeResult result =
      Merge(job_, {}, [&lines](const std::string& line) { lines.push_back(line); });
  ASSERT_EQ(result.outcome, MergeOutcome::kMerged) << result.reason;
  EXPECT_EQ(recorded, std::vector<MergeOutcome>{MergeOutcome::kMerged});
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with("注意：播放列表标注的时长为 ")) << lines[0];
}

// The stand-ins start two long sleeps each and write their pids (with their own) to "pids",
// then wait; the stop comes once that file is there.
TEST_F(MergeTest, AStopEndsTheTranscoderOrTheProberAndWhatTheyStarted) {
  const std::string startChildren =
      "sleep 60 & a=$!; sleep 60 & b=$!; echo \"$$ $a $b\" > \"$PIDS.new\"; "
      "mv \"$PIDS.new\" \"$PIDS\"; wait";
  struct Case {
    std::string stage;
    std::string transcoder;
    std::string prober;  // "": none beside the transcoder
  };
  const Case cases[] = {
      {"transcoder", "printf partial > \"$last\"; " + startChildren, ""},
      {"prober", "exec ffmpeg \"$@\"", startChildren},
  };
  const auto before = TaskFiles(dir_.File("task"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stage);
    const std::string tools = dir_.File(c.stage);
    fs::create_directories(tools);
    const std::string pids = tools + "/pids";
    const std::string setPids = "PIDS='" + pids + "'; ";
    job_.transcoder = tools + "/transcode";
    WriteScript(job_.transcoder, setPids + c.transcoder);
    if (!c.prober.empty()) {
      WriteScript(tools + "/ffprobe", setPids + c.prober);
    }
    std::optional<std::chrono::steady_clock::time_point> stoppedAt;
    const MergeResult result = Merge(job_,
                                     [&] {
                                       if (!stoppedAt && fs::exists(pids)) {
                                         stoppedAt = std::chrono::steady_clock::now();
                                       }
                                       return stoppedAt.has_value();
                                     },
                                     {});
    ASSERT_TRUE(stoppedAt);
    EXPECT_LT(std::chrono::steady_clock::now() - *stoppedAt, std::chrono::seconds(2));
    EXPECT_EQ(result.outcome, MergeOutcome::kStopped);
    std::istringstream started(test::ReadFileBytes(pids));
    int count = 0;
    for (pid_t pid = 0; started >> pid; ++count) {
      EXPECT_TRUE(test::EndsWithin(pid, 2000)) << pid;
    }
    EXPECT_EQ(count, 3);
    ExpectNothingLeft(before);
  }
}

// An ffprobe beside the transcoder that cannot run: the check is skipped, with a line, so a
// video the check would refuse for its length is kept.
TEST_F(MergeTest, WithoutAProberTheCheckIsSkipped) {
  job_.transcoder = dir_.File("transcode");
  WriteScript(job_.transcoder, "exec ffmpeg \"$@\"");
  test::WriteFileBytes(dir_.File("ffprobe"), "#!/nonexistent/interpreter\n");
  ::chmod(dir_.File("ffprobe").c_str(), 0755);
  job_.expectedSeconds = 60;
  std::vector<std::string> lines;
  const MergeResult result =
      Merge(job_, {}, [&](const std::string& line) { lines.push_back(std::string(line)); });
  ASSERT_EQ(result.outcome, MergeOutcome::kMerged) << result.reason;
  EXPECT_EQ(lines, std::vector<std::string>{"未找到 ffprobe，跳过视频检查"});
  EXPECT_EQ(test::ProbeStreamTypes(job_.video), "video\naudio\n");
}

}  // namespace
}  // namespace vantrel
