#pragma once

// Joining a finished download into one video: the transcoder (ffmpeg) reads the local
// playlist in the task folder, which names only files in that folder, and writes
// download folder + task name + ".mp4". The transcoder is run from an argument vector with
// the task folder as its working folder; nothing passes through a shell.

#include <vector>

#include "commands/command_context.h"

namespace vantrel {

// "transcode/ffmpeg" beside the program when it is there and executable, else "ffmpeg" from
// the PATH.
Text TranscoderPath();

// The transcoder's arguments: -threads 0 -i <playlist> -c copy -y -bsf:a aac_adtstoasc <out>;
// with a second playlist (an audio rendition), -i <audio> and the maps of the first's video
// and the second's audio.
std::vector<Text> TranscoderArguments(const Text& transcoder, const TextList& playlistFileNames,
                                      const Text& output);

// Turns the task's fetched playlists into the transcoder's input: key files take the
// extension ".m3u8" (the transcoder opens only media and playlist extensions) and each
// playlist is written anew naming only the local files. True when every playlist was
// written; one that cannot be read is left alone, never replaced by an empty file.
bool PrepareLocalPlaylist(const Task& task);

// The click handler of "合并视频", and the end of a completed download when "合并视频" is
// checked: merges the current task. Refused with a message while a merge runs, while a
// download runs and before one completed. UI thread: the window's events are served while
// the transcoder runs.
void MergeCommand(CommandContext& context);

// What happens to the task folder after a successful merge.
enum class PiecesAfterMerge { kKeep, kDelete };

// Runs the transcoder for a task that is done (or whose merge failed) and reports. While it
// runs, the buttons that would start, stop or clear anything are disabled and the commands
// behind them refuse. On success: "视频文件合并完成：<task>.mp4", the task folder removed
// when asked, the download folder opened when "打开目录" is checked, the list and log
// emptied, and the window shows no task. On failure (no transcoder, a non-zero exit, no
// output) the reason is logged, a partial output removed, and the task folder, the list and
// the log kept. True on success.
bool MergeSegments(CommandContext& context, const std::shared_ptr<Task>& task,
                   PiecesAfterMerge pieces, const Text& transcoder = TranscoderPath());

// The click handler of "清除任务": ends the current task's download, removes its task folder,
// empties the list and the log; the window then shows no task. Refused while the task is
// read, starts or merges.
void ClearTasks(CommandContext& context);

}  // namespace vantrel
