#pragma once

// Joining a finished download into one video: the transcoder (ffmpeg) reads the local
// playlist in the task folder, which names only files in that folder, and writes
// download folder + task name + ".mp4". The transcoder is run from an argument vector with
// the task folder as its working folder; nothing passes through a shell.

#include <vector>

#include "playlist/commands.h"

namespace vantrel {

// "transcode/ffmpeg" beside the program when it is there and executable, else "ffmpeg" from
// the PATH.
Text TranscoderPath();

// The transcoder's arguments: -threads 0 -i <playlist> -c copy -y -bsf:a aac_adtstoasc <out>.
std::vector<Text> TranscoderArguments(const Text& transcoder, const Text& playlistFileName,
                                      const Text& output);

// The click handler of "合并视频", and the end of a completed download when "合并视频" is
// checked. Refused with a message while a download runs, before one completed, and while a
// merge runs. UI thread: the window's events are served while the transcoder runs.
void MergeCommand(DownloadRoad& road);

// Runs the transcoder and reports. On success: "视频文件合并完成：<task>.mp4", the task
// folder removed when deleteFlag, the download folder opened when "打开目录" is checked, and
// the list and log emptied. On failure (no transcoder, a non-zero exit, no output) the reason
// is logged, a partial output removed, and the task folder, the list and the log kept.
// True on success.
bool MergeSegments(DownloadRoad& road, const Text& folder, const Text& taskName,
                   const Text& playlistFileName, bool deleteFlag,
                   const Text& transcoder = TranscoderPath());

// The click handler of "清除任务": stops the download, removes its task folder, and empties the
// list and the log.
void ClearTasks(DownloadRoad& road);

}  // namespace vantrel
