/*
 * Plans and writes the subtitle files of a task's video. SubtitleTracks turns each subtitle
 * rendition into a track, naming its file through SubtitleFileTag with one `taken` list per task
 * so no two tracks share a name, and keeping only stored segments. At merge time
 * WriteSubtitleFiles first probes the variant playlist's start time, then joins each track's
 * segments against it so cue times count from the video's start, and writes one WebVTT file per
 * track that has cues.
 */
#include "merge/subtitle_tracks.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "base/files.h"
#include "base/lines.h"
#include "base/process.h"
#include "merge/language_codes.h"
#include "merge/video_check.h"
#include "merge/webvtt.h"
#include "playlist/segment_file_name.h"

namespace vantrel {
namespace {

// Written into the task folder and removed after every probe, whether it ran, failed or was
// stopped.
constexpr std::string_view kStartReport = ".ffprobe-start.log";

// Letters, digits and "-", as a language tag is written; nothing else reaches a file name, and
// no more than the longest tag RFC 5646 section 4.4.1 asks to be kept.
std::string LanguagePart(std::string_view language) {
  constexpr std::size_t kLongestTag = 35;
  std::string part;
  // Trimming comes first and the cut to 35 characters before the filter, so " zh_Hans " gives
  // "zhHans" and dropped characters still count toward the 35.
  for (const char c : Trim(language).substr(0, kLongestTag)) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-') {
      part.push_back(c);
    }
  }
  return part;
}

bool Taken(const std::vector<std::string>& taken, std::string_view tag) {
  for (const std::string& used : taken) {
    if (EqualsIgnoringCase(used, tag)) {
      return true;
    }
  }
  return false;
}

std::string FileText(const std::string& path) {
  const Bytes bytes = ReadWholeFile(path);
  return ValidUtf8(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

}  // namespace

std::string SubtitleFileTag(std::string_view language, std::string_view name,
                            std::vector<std::string>& taken) {
  std::string base = LanguagePart(language);
  // A language made only of dropped characters counts as none, so the rendition's name is tried
  // next.
  if (base.empty() && !Trim(name).empty()) {
    base = SafeFileName(Trim(name));
  }
  if (base.empty()) {
    base = "und";
  }
  std::string tag = base;
  // With "en" and "EN_2" already taken, language "EN" tries "EN" (taken, ignoring case), then
  // "EN_2", and gets "EN_3".
  for (int n = 2; Taken(taken, tag); ++n) {
    tag = ConcatText(base, "_", std::to_string(n));
  }
  taken.push_back(tag);
  return tag;
}

std::vector<SubtitleTrack> SubtitleTracks(const Task& task) {
  std::vector<SubtitleTrack> tracks;
  std::vector<std::string> taken;
  const std::string taskFolder = TaskFolder(task);
  for (const MediaPlan& media : task.media) {
    if (media.role != MediaRole::kSubtitles) {
      continue;
    }
    SubtitleTrack track{
        .file = ConcatText(task.folder, task.taskName, ".",
                           SubtitleFileTag(media.language, media.name, taken), ".vtt"),
        .language = Iso6392Code(media.language),
        .title = media.name.empty() ? media.language : media.name};
    // `segmentEntries` indexes `task.entries`; an entry not yet kDone is left out of the track
    // rather than failing it.
    for (const std::size_t index : media.segmentEntries) {
      const Entry& entry = task.entries[index];
      if (entry.progress.state.load() == EntryState::kDone) {
        track.segments.push_back(taskFolder + entry.fileName);
      }
    }
    tracks.push_back(std::move(track));
  }
  return tracks;
}

std::optional<std::int64_t> ReadStartTimeReport(std::string_view report) {
  for (const TextLine& line : SplitLines(report)) {
    std::string_view text = Trim(line.content);
    // The prefix is optional, but the whole rest must parse: "start_time=1.400000" gives 1.4 ×
    // 90000 = 126000 ticks, while "N/A" or a partly numeric value moves on to the next line.
    if (text.starts_with("start_time=")) {
      text.remove_prefix(11);
    }
    const std::string value(text);
    char* end = nullptr;
    const double seconds = std::strtod(value.c_str(), &end);
    if (!value.empty() && end == value.c_str() + value.size() && std::isfinite(seconds)) {
      return std::llround(seconds * kMpegTicksPerSecond);
    }
  }
  return std::nullopt;
}

VideoStart ProbeVideoStart(const std::string& prober, const std::string& playlist,
                           const std::string& folder, const std::function<bool()>& stop) {
  const std::string report = folder + std::string(kStartReport);
  const RunOptions run{.workingDirectory = folder, .outputFile = report};
  const RunResult ran = RunProgram({prober, "-v", "quiet", "-show_entries", "format=start_time",
                                    "-of", "default=noprint_wrappers=1", playlist},
                                   run, stop);
  // The report is read only when the prober started, yet removed in every case; a stop wins over
  // any exit code, and a failed or unreadable probe gives a start of 0.
  const std::string text = ran.started ? FileText(report) : std::string();
  std::remove(report.c_str());
  if (ran.stopped) {
    return {.stopped = true};
  }
  return {.ticks = ran.exitCode == 0 ? ReadStartTimeReport(text).value_or(0) : 0};
}

SubtitleFiles WriteSubtitleFiles(const MergeJob& job, const std::function<bool()>& stop,
                                 const std::function<void(const std::string&)>& log) {
  SubtitleFiles files;
  // Without subtitles or a playlist the prober is never run.
  if (job.subtitles.empty() || job.playlists.empty()) {
    return files;
  }
  const VideoStart start =
      ProbeVideoStart(ProberPath(job.transcoder), job.playlists.front(), job.taskFolder, stop);
  if (start.stopped) {
    return {.stopped = true};
  }
  for (const SubtitleTrack& track : job.subtitles) {
    std::vector<std::string> segments;
    for (const std::string& path : track.segments) {
      segments.push_back(FileText(path));
    }
    const JoinedWebVtt joined = JoinWebVttSegments(segments, start.ticks);
    if (joined.cues.empty()) {
      if (log) {
        log(ConcatText("字幕没有内容，未写入：", track.title));
      }
      continue;
    }
    if (!WriteWholeFile(track.file, {WebVttText(joined)})) {
      if (log) {
        log(ConcatText("字幕文件无法写入：", track.file));
      }
      continue;
    }
    // Only tracks whose file was written go into `written`, which the merge maps as inputs and
    // removes again when it ends without a video.
    files.written.push_back(track);
  }
  return files;
}

}  // namespace vantrel
