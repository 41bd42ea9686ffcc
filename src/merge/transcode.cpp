#include "merge/transcode.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <utility>

#include "base/files.h"
#include "base/process.h"
#include "merge/subtitle_tracks.h"
#include "merge/video_check.h"

namespace vantrel {
namespace {

// Where the transcoder's messages and the prober's reports go: inside the task folder, the
// transcoder's kept with it when the merge fails. Local names never start with a dot, so these
// cannot meet a downloaded file.
constexpr std::string_view kTranscoderLog = ".ffmpeg.log";
constexpr std::string_view kProberReport = ".ffprobe.log";

void RemoveFile(const std::string& path) {
  std::remove(path.c_str());
}

bool IsNonEmptyFile(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0;
}

// How the check of the made video ended: passed (or skipped), failed with a problem, stopped.
struct CheckResult {
  MergeOutcome outcome = MergeOutcome::kMerged;
  std::string problem{};
};

// The made video read back: its streams against the source playlists', its length against
// what the variant's segments hold. Skipped, with a line, when there is no prober.
CheckResult CheckVideo(const MergeJob& job, const std::string& madeVideo, const StopCheck& stop,
                       const MergeLog& log) {
  const std::string prober = ProberPath(job.transcoder);
  const std::string report = job.taskFolder + std::string(kProberReport);
  const ProbeResult made = ProbeMedia(prober, madeVideo, job.taskFolder, report, stop);
  if (made.outcome == ProbeOutcome::kStopped) {
    return {.outcome = MergeOutcome::kStopped};
  }
  if (made.outcome == ProbeOutcome::kNotStarted) {
    if (log) {
      log("未找到 ffprobe，跳过视频检查");
    }
    return {};
  }
  ProbedMedia source;
  for (const std::string& playlist : job.playlists) {
    const ProbeResult read = ProbeMedia(prober, playlist, job.taskFolder, report, stop);
    if (read.outcome == ProbeOutcome::kStopped) {
      return {.outcome = MergeOutcome::kStopped};
    }
    source.video = source.video || read.media.video;
    source.audio = source.audio || read.media.audio;
  }
  // Playlists round their durations (whole seconds before version 3); the media is the truth.
  if (log && job.expectedSeconds > 0 && !LengthsAgree(job.playlistSeconds, job.expectedSeconds)) {
    log(ConcatText("注意：播放列表标注的时长为 ", SecondsText(job.playlistSeconds),
                   " 秒，分段实际时长为 ", SecondsText(job.expectedSeconds),
                   " 秒，以实际时长为准"));
  }
  if (std::optional<std::string> problem = VideoProblem(made.media, source, job.expectedSeconds)) {
    // A file the prober cannot read at all is no video to keep.
    const bool unreadable = !made.media.video && !made.media.audio;
    return {.outcome = unreadable ? MergeOutcome::kFailed : MergeOutcome::kCheckFailed,
            .problem = std::move(*problem)};
  }
  return {};
}

}  // namespace

std::string TranscoderPath() {
  const std::string bundled = ProgramDirectory() + "/transcode/ffmpeg";
  return ::access(bundled.c_str(), X_OK) == 0 ? bundled : std::string("ffmpeg");
}

std::vector<std::string> TranscoderArguments(const std::string& transcoder,
                                             const std::vector<std::string>& playlistFileNames,
                                             const std::string& output,
                                             const std::vector<SubtitleTrack>& subtitles,
                                             TimeGaps gaps) {
  std::vector<std::string> arguments{transcoder, "-threads", "0"};
  if (gaps == TimeGaps::kClosed) {
    // The MPEG-TS input's jumps beyond this many seconds are taken for discontinuities and
    // closed; a continuous stream has none, so nothing else moves.
    arguments.insert(arguments.end(), {"-dts_delta_threshold", "0.9"});
  }
  for (const std::string& playlist : playlistFileNames) {
    arguments.insert(arguments.end(), {"-i", playlist});
  }
  for (const SubtitleTrack& subtitle : subtitles) {
    arguments.insert(arguments.end(), {"-i", subtitle.file});
  }
  // A separate audio rendition: the variant's video with that audio. Subtitles need every
  // stream mapped, since one -map ends the transcoder's own choice.
  if (playlistFileNames.size() > 1) {
    arguments.insert(arguments.end(), {"-map", "0:v?", "-map", "1:a"});
  } else if (!subtitles.empty()) {
    arguments.insert(arguments.end(), {"-map", "0:v?", "-map", "0:a?"});
  }
  for (std::size_t i = 0; i < subtitles.size(); ++i) {
    arguments.insert(arguments.end(),
                     {"-map", ConcatText(std::to_string(playlistFileNames.size() + i), ":s")});
  }
  arguments.insert(arguments.end(), {"-c", "copy"});
  if (!subtitles.empty()) {
    // MP4 carries text subtitles as mov_text (3GPP timed text), never as WebVTT.
    arguments.insert(arguments.end(), {"-c:s", "mov_text"});
  }
  for (std::size_t i = 0; i < subtitles.size(); ++i) {
    // The MP4 writer keeps a track's name as its handler name; "title" is for writers that
    // also keep a name box.
    const std::string stream = ConcatText("-metadata:s:s:", std::to_string(i));
    arguments.insert(arguments.end(), {stream, ConcatText("language=", subtitles[i].language),
                                       stream, ConcatText("title=", subtitles[i].title), stream,
                                       ConcatText("handler_name=", subtitles[i].title)});
  }
  // The muxer is named because the temporary file's extension does not name one.
  arguments.insert(arguments.end(), {"-y", "-bsf:a", "aac_adtstoasc", "-f", "mp4", output});
  return arguments;
}

std::string TemporaryVideoPath(const std::string& video) {
  return video + ".part";
}

MergeResult Merge(const MergeJob& job, const StopCheck& stop, const MergeLog& log) {
  const std::string temporary = TemporaryVideoPath(job.video);
  // A run killed earlier may have left one; it must never pass for this run's output.
  RemoveFile(temporary);
  const SubtitleFiles subtitles = WriteSubtitleFiles(job, stop, log);
  if (subtitles.stopped) {
    return {.outcome = MergeOutcome::kStopped};
  }
  const auto endWithout = [&](MergeOutcome outcome, std::string reason) {
    RemoveFile(temporary);
    for (const SubtitleTrack& subtitle : subtitles.written) {
      RemoveFile(subtitle.file);
    }
    return MergeResult{.outcome = outcome, .reason = std::move(reason)};
  };
  RunOptions run;
  run.workingDirectory = job.taskFolder;
  run.outputFile = job.taskFolder + std::string(kTranscoderLog);
  const RunResult ran = RunProgram(
      TranscoderArguments(job.transcoder, job.playlists, temporary, subtitles.written, job.gaps),
      run, stop);
  if (!ran.started) {
    return endWithout(MergeOutcome::kFailed, ConcatText("无法启动转码程序 ", job.transcoder));
  }
  if (ran.stopped) {
    return endWithout(MergeOutcome::kStopped, {});
  }
  if (ran.exitCode != 0) {
    return endWithout(MergeOutcome::kFailed,
                      ConcatText("转码程序出错，退出码 ", std::to_string(ran.exitCode), "，详见 ",
                                 run.outputFile));
  }
  if (!IsNonEmptyFile(temporary)) {
    return endWithout(MergeOutcome::kFailed, "转码程序没有生成视频文件");
  }
  CheckResult check = CheckVideo(job, temporary, stop, log);
  if (check.outcome == MergeOutcome::kStopped || check.outcome == MergeOutcome::kFailed) {
    return endWithout(check.outcome, std::move(check.problem));
  }
  if (job.recordVideo && !job.recordVideo(check.outcome) && log) {
    log("任务清单无法写入，再次运行时将无法认出这个视频");
  }
  if (std::rename(temporary.c_str(), job.video.c_str()) != 0) {
    return endWithout(MergeOutcome::kFailed, ConcatText("无法保存视频文件 ", job.video));
  }
  if (check.outcome == MergeOutcome::kCheckFailed) {
    return {.outcome = MergeOutcome::kCheckFailed, .reason = std::move(check.problem)};
  }
  RemoveFile(run.outputFile);
  return {.outcome = MergeOutcome::kMerged};
}

}  // namespace vantrel
