#pragma once

// The subtitle tracks of a task's video: which stored WebVTT segments make each one and where
// its file goes ("<task name>.<language>.vtt" beside the video, where players look for it), and
// the writing of those files at the start of the merge.

#include <cstdint>
#include <optional>
#include <vector>

#include "download/task.h"
#include "merge/transcode.h"

namespace vantrel {

// The name part of a subtitle file after the task name: the language made safe for a file
// name ("zh-Hans"), else the rendition's name, else "und"; one already in `taken` (ignoring
// ASCII case) gets "_2", "_3"... Adds the part it gives to `taken`.
std::string SubtitleFileTag(std::string_view language, std::string_view name,
                            std::vector<std::string>& taken);

// The task's subtitle renditions as tracks of its video, in the master's order, each with the
// segments that were stored (a recording that was stopped has segments never fetched).
// The task's folder and name are fixed.
std::vector<SubtitleTrack> SubtitleTracks(const Task& task);

// The video's first timestamp in 90 kHz ticks, read with the prober from the variant's local
// playlist (relative to `folder`); 0 when it cannot be read.
struct VideoStart {
  std::int64_t ticks = 0;
  bool stopped = false;
};
VideoStart ProbeVideoStart(const std::string& prober, const std::string& playlist,
                           const std::string& folder, const std::function<bool()>& stop);

// Reads "start_time=1.400000" (or the bare number) in 90 kHz ticks; none for other text.
std::optional<std::int64_t> ReadStartTimeReport(std::string_view report);

// The subtitle files the merge wrote; a rendition with no cue is left out, with a line.
struct SubtitleFiles {
  std::vector<SubtitleTrack> written{};
  bool stopped = false;  // `stop` said so; nothing is left written
};
SubtitleFiles WriteSubtitleFiles(const MergeJob& job, const std::function<bool()>& stop,
                                 const std::function<void(const std::string&)>& log);

}  // namespace vantrel
