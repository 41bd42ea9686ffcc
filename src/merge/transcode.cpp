#include "merge/transcode.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <utility>

#include "merge/video_check.h"
#include "runtime/convert.h"
#include "runtime/encoding.h"
#include "runtime/files.h"
#include "runtime/process.h"

namespace vantrel {
namespace {

// Where the transcoder's messages and the prober's reports go: inside the task folder, the
// transcoder's kept with it when the merge fails. Local names never start with a dot, so these
// cannot meet a downloaded file.
constexpr std::string_view kTranscoderLog = ".ffmpeg.log";
constexpr std::string_view kProberReport = ".ffprobe.log";

void RemoveFile(const Text& path) {
  std::remove(ToUtf8(path).c_str());
}

bool IsNonEmptyFile(const Text& path) {
  struct stat info {};
  return ::stat(ToUtf8(path).c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0;
}

// How the check of the made video ended: passed (or skipped), failed with a problem, stopped.
struct CheckResult {
  MergeOutcome outcome = MergeOutcome::kMerged;
  Text problem{};
};

// The made video read back: its streams against the source playlists', its length against the
// variant's playlist. Skipped, with a line, when there is no prober.
CheckResult CheckVideo(const MergeJob& job, const Text& madeVideo, const StopCheck& stop,
                       const MergeLog& log) {
  const Text prober = ProberPath(job.transcoder);
  const Text report = job.taskFolder + Text(kProberReport);
  const ProbeResult made = ProbeMedia(prober, madeVideo, job.taskFolder, report, stop);
  if (made.outcome == ProbeOutcome::kStopped) {
    return {.outcome = MergeOutcome::kStopped};
  }
  if (made.outcome == ProbeOutcome::kNotStarted) {
    if (log) {
      log(FromUtf8("未找到 ffprobe，跳过视频检查"));
    }
    return {};
  }
  ProbedMedia source;
  for (const Text& playlist : job.playlists) {
    const ProbeResult read = ProbeMedia(prober, playlist, job.taskFolder, report, stop);
    if (read.outcome == ProbeOutcome::kStopped) {
      return {.outcome = MergeOutcome::kStopped};
    }
    source.video = source.video || read.media.video;
    source.audio = source.audio || read.media.audio;
  }
  if (std::optional<Text> problem = VideoProblem(made.media, source, job.expectedSeconds)) {
    return {.outcome = MergeOutcome::kFailed, .problem = std::move(*problem)};
  }
  return {};
}

}  // namespace

Text TranscoderPath() {
  const Text bundled = ProgramDirectory() + "/transcode/ffmpeg";
  return ::access(ToUtf8(bundled).c_str(), X_OK) == 0 ? bundled : Text("ffmpeg");
}

std::vector<Text> TranscoderArguments(const Text& transcoder, const TextList& playlistFileNames,
                                      const Text& output) {
  std::vector<Text> arguments{transcoder, "-threads", "0"};
  for (const Text& playlist : playlistFileNames) {
    arguments.insert(arguments.end(), {"-i", playlist});
  }
  // A separate audio rendition: the variant's video with that audio.
  if (playlistFileNames.size() > 1) {
    arguments.insert(arguments.end(), {"-map", "0:v?", "-map", "1:a"});
  }
  // The muxer is named because the temporary file's extension does not name one.
  arguments.insert(arguments.end(),
                   {"-c", "copy", "-y", "-bsf:a", "aac_adtstoasc", "-f", "mp4", output});
  return arguments;
}

Text TemporaryVideoPath(const Text& video) {
  return video + ".part";
}

MergeResult Merge(const MergeJob& job, const StopCheck& stop, const MergeLog& log) {
  const Text temporary = TemporaryVideoPath(job.video);
  // A run killed earlier may have left one; it must never pass for this run's output.
  RemoveFile(temporary);
  const auto endWithout = [&](MergeOutcome outcome, Text reason) {
    RemoveFile(temporary);
    return MergeResult{.outcome = outcome, .reason = std::move(reason)};
  };

  RunOptions run;
  run.windowMode = 1;
  run.workingDirectory = job.taskFolder;
  run.outputFile = job.taskFolder + Text(kTranscoderLog);
  const RunResult ran =
      RunStoppable(TranscoderArguments(job.transcoder, job.playlists, temporary), run, stop);
  if (!ran.started) {
    return endWithout(MergeOutcome::kFailed,
                      ConcatText(FromUtf8("无法启动转码程序 "), job.transcoder));
  }
  if (ran.stopped) {
    return endWithout(MergeOutcome::kStopped, {});
  }
  if (ran.exitCode != 0) {
    return endWithout(MergeOutcome::kFailed,
                      ConcatText(FromUtf8("转码程序出错，退出码 "), ToText(ran.exitCode),
                                 FromUtf8("，详见 "), run.outputFile));
  }
  if (!IsNonEmptyFile(temporary)) {
    return endWithout(MergeOutcome::kFailed, FromUtf8("转码程序没有生成视频文件"));
  }
  CheckResult check = CheckVideo(job, temporary, stop, log);
  if (check.outcome != MergeOutcome::kMerged) {
    return endWithout(check.outcome, std::move(check.problem));
  }
  if (std::rename(ToUtf8(temporary).c_str(), ToUtf8(job.video).c_str()) != 0) {
    return endWithout(MergeOutcome::kFailed, ConcatText(FromUtf8("无法保存视频文件 "), job.video));
  }
  RemoveFile(run.outputFile);
  return {.outcome = MergeOutcome::kMerged};
}

}  // namespace vantrel
