#pragma once

// Joining a finished download into one video. The transcoder (ffmpeg) reads the local
// playlists in the task folder, which name only files in that folder, and writes a temporary
// file beside the video (`<video>.part`); only once the transcoder has finished and the video
// has been read back does it take the video's name. So a merge that is killed, stopped or
// fails never leaves a file under the video's name, and a later run only takes the video for
// finished when the task's manifest records a merge that passed its check. The transcoder and
// the prober run from an argument vector in a process group of their own, so a stop ends them
// and whatever they started at once. Runs on the caller's thread (the session gives it a
// thread of its own).

#include <functional>
#include <vector>

#include "base/text.h"

namespace vantrel {

// "transcode/ffmpeg" beside the program when it is there and executable, else "ffmpeg" from
// the PATH.
std::string TranscoderPath();

// A subtitle track of the video: the WebVTT file beside the video that the merge writes from
// the rendition's stored segments, and how the track is labelled.
struct SubtitleTrack {
  std::string file;                     // "<download folder><task name>.<language>.vtt"
  std::string language;                 // ISO 639-2/T ("eng"), "und" when not known
  std::string title;                    // the rendition's NAME
  std::vector<std::string> segments{};  // the stored segment files, in playlist order
};

// The transcoder's arguments: -threads 0 -i <playlist> -c copy -y -bsf:a aac_adtstoasc
// -f mp4 <out>; with a second playlist (an audio rendition), -i <audio> and the maps of the
// first's video and the second's audio. Each subtitle file is one more input, mapped as a
// mov_text track with its language and its title (as title and handler name).
// kClosed: a jump forward in the time stamps of more than 0.9 s (a live recording's missed
// segment) is closed up rather than kept as a frozen stretch of that length.
enum class TimeGaps { kKept, kClosed };
std::vector<std::string> TranscoderArguments(const std::string& transcoder,
                                             const std::vector<std::string>& playlistFileNames,
                                             const std::string& output,
                                             const std::vector<SubtitleTrack>& subtitles = {},
                                             TimeGaps gaps = TimeGaps::kKept);

// Where the transcoder writes before the check: the video's path + ".part".
std::string TemporaryVideoPath(const std::string& video);

// kCheckFailed: the video was made and kept under its name, but reading it back found it
// differs from the source (a missing stream, another length); it is never thrown away, since
// it may still be the best copy there is.
enum class MergeOutcome { kMerged, kCheckFailed, kFailed, kStopped };

struct MergeJob {
  std::string transcoder;  // TranscoderPath() unless a test gives another
  std::string taskFolder;  // ending in "/": the transcoder's working folder
  std::vector<std::string>
      playlists;  // local playlist file names in the task folder, the variant's first
  // Written beside the video and added to it; none when the task took no subtitles.
  std::vector<SubtitleTrack> subtitles{};
  TimeGaps gaps = TimeGaps::kKept;
  std::string video;  // download folder + task name + ".mp4"
  // The media the variant's segments hold, as measured (a segment that cannot be counts with
  // its #EXTINF); 0 when none could be, and then the length is not checked.
  double expectedSeconds{};
  double playlistSeconds{};  // the sum of the variant's #EXTINF, for a note when it differs
  // Records, before the video takes its name, that this task made it (kMerged) or made it and
  // kept it though its check failed (kCheckFailed), so no later run takes it for another's.
  // False when the record could not be written. None: nothing to record.
  std::function<bool(MergeOutcome)> recordVideo{};
};

struct MergeResult {
  MergeOutcome outcome = MergeOutcome::kFailed;
  // Why it failed, for "视频文件合并失败：<reason>": "无法启动转码程序 ffmpeg",
  // "转码程序出错，退出码 1，详见 <log>", "转码程序没有生成视频文件", or the check's problem.
  std::string reason{};
};

// Whether the caller wants the merge to end now; polled about every 20 ms.
using StopCheck = std::function<bool()>;
// A line for the log, such as the check being skipped for want of ffprobe.
using MergeLog = std::function<void(const std::string&)>;

// Runs the merge: a stray temporary file of an earlier run is removed first; the transcoder
// writes the temporary file, its messages go to "<task folder>/.ffmpeg.log" (removed after a
// success); the result is checked with the prober (skipped, with a log line, without one);
// then renamed to the video's name, whether the check passed (kMerged) or not (kCheckFailed,
// with the check's problem). A length that differs from the playlist's #EXTINF but not from
// the media is only noted in the log. When `stop` says so, the transcoder's (or prober's)
// process group is killed at once and the result is kStopped. With kFailed and kStopped no
// temporary file and no video of this merge is left behind. The task folder is untouched.
MergeResult Merge(const MergeJob& job, const StopCheck& stop, const MergeLog& log);

}  // namespace vantrel
