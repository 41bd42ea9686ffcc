/*
 * Reads back a merged video with the prober and judges it against the source. ProbeMedia runs the
 * prober with its report sent to a file, ReadProbeReport turns that report into stream kinds and a
 * length, and VideoProblem compares these with the source's streams and the measured length, using
 * LengthsAgree for the tolerance and SecondsText for its message.
 */
#include "merge/video_check.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "base/files.h"
#include "base/lines.h"
#include "base/process.h"

namespace vantrel {
std::string SecondsText(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", seconds);
  return text;
}

bool LengthsAgree(double seconds, double expectedSeconds) {
  // The tolerance is the larger of 1 s and 2 %: 100 s expected allows 2 s either way, 30 s allows
  // 1 s.
  return std::abs(seconds - expectedSeconds) <= std::max(1.0, expectedSeconds * 0.02);
}

std::string ProberPath(const std::string& transcoder) {
  const std::size_t slash = transcoder.rfind('/');
  if (slash != std::string::npos) {
    // "/opt/tools/ffmpeg" gives "/opt/tools/ffprobe" when that is executable; a bare name such as
    // "ffmpeg" falls to the PATH.
    const std::string beside = transcoder.substr(0, slash + 1) + "ffprobe";
    if (::access(beside.c_str(), X_OK) == 0) {
      return beside;
    }
  }
  return "ffprobe";
}

ProbedMedia ReadProbeReport(std::string_view report) {
  ProbedMedia media;
  for (const TextLine& line : SplitLines(report)) {
    const std::string_view text = line.content;
    if (text == "codec_type=video") {
      media.video = true;
    } else if (text == "codec_type=audio") {
      media.audio = true;
    } else if (text.starts_with("duration=") && media.seconds < 0) {
      char* end = nullptr;
      const std::string value(text.substr(9));
      const double seconds = std::strtod(value.c_str(), &end);
      if (end != value.c_str() && std::isfinite(seconds) && seconds >= 0) {
        media.seconds = seconds;
      }
    }
  }
  return media;
}

ProbeResult ProbeMedia(const std::string& prober, const std::string& path,
                       const std::string& folder, const std::string& reportFile,
                       const std::function<bool()>& stop) {
  RunOptions run;
  run.workingDirectory = folder;
  run.outputFile = reportFile;
  const std::vector<std::string> arguments{prober,
                                           "-v",
                                           "quiet",
                                           "-show_entries",
                                           "format=duration:stream=codec_type",
                                           "-of",
                                           "default=noprint_wrappers=1",
                                           path};
  const RunResult ran = RunProgram(arguments, run, stop);
  const Bytes report = ran.started ? ReadWholeFile(reportFile) : Bytes{};
  std::remove(reportFile.c_str());
  if (ran.stopped) {
    return {.outcome = ProbeOutcome::kStopped};
  }
  // 127: a shell's word for a program it could not find.
  if (!ran.started || ran.exitCode == 127) {
    // Any other exit code still counts as read, and an empty report then reads as a file with no
    // streams.
    return {};
  }
  return {.outcome = ProbeOutcome::kRead,
          .media = ReadProbeReport(
              std::string_view(reinterpret_cast<const char*>(report.data()), report.size()))};
}

std::optional<std::string> VideoProblem(const ProbedMedia& made, const ProbedMedia& source,
                                        double expectedSeconds) {
  // Checked in this order, so an unreadable file is reported as such rather than as a missing
  // stream; an unknown length is wrong whenever a length is expected.
  if (!made.video && !made.audio) {
    return "视频文件无法读取";
  }
  if (source.video && !made.video) {
    return "视频文件没有视频流";
  }
  if (source.audio && !made.audio) {
    return "视频文件没有音频流";
  }
  if (expectedSeconds > 0 && (made.seconds < 0 || !LengthsAgree(made.seconds, expectedSeconds))) {
    return ConcatText("视频时长 ", made.seconds < 0 ? "未知" : SecondsText(made.seconds),
                      " 秒，应为 ", SecondsText(expectedSeconds), " 秒");
  }
  return std::nullopt;
}

}  // namespace vantrel
