#pragma once

// The video a merge made, read back with ffprobe before the merge counts: it must hold a video
// stream when the source had one, audio when the source had audio, and last as long as the
// segments' media within 1 s or 2 %, whichever is larger. A merge that ends early, or a
// transcoder that writes half a video, is then a failed check instead of a finished film.

#include <functional>
#include <optional>

#include "base/text.h"

namespace vantrel {

// What ffprobe reports of a file: its kinds of streams and its length in seconds.
struct ProbedMedia {
  bool video = false;
  bool audio = false;
  double seconds = -1;  // -1 when unknown
};

// ffprobe beside the transcoder when it is there, else the one on the PATH.
std::string ProberPath(const std::string& transcoder);

// How a probe ended: its report read, the prober not started (there is none), or stopped.
enum class ProbeOutcome { kRead, kNotStarted, kStopped };

struct ProbeResult {
  ProbeOutcome outcome = ProbeOutcome::kNotStarted;
  ProbedMedia media{};  // what the report says, with kRead
};

// Runs the prober on `path` (relative to `folder`) in a process group of its own, its report
// going to `reportFile`, which is removed afterwards whatever the outcome. Once `stop` says
// so, the prober's group is killed at once.
ProbeResult ProbeMedia(const std::string& prober, const std::string& path,
                       const std::string& folder, const std::string& reportFile,
                       const std::function<bool()>& stop);

// Reads ffprobe's "key=value" report of codec_type and duration lines.
ProbedMedia ReadProbeReport(std::string_view report);

// Whether two lengths in seconds are the same within 1 s or 2 % of the second.
bool LengthsAgree(double seconds, double expectedSeconds);

// "12.3".
std::string SecondsText(double seconds);

// Why the video made is not the source: a missing stream or a wrong length (for the
// log); nothing when it is. `source` is what the source's playlists hold (no length needed).
std::optional<std::string> VideoProblem(const ProbedMedia& made, const ProbedMedia& source,
                                        double expectedSeconds);

}  // namespace vantrel
