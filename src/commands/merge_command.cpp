/*
 * Merges a finished task's downloaded pieces into one video. MergeCommand checks the current
 * task's state and the pool, then hands over to MergeSegments. MergeSegments claims the task by
 * moving it to kMerging, so only one caller proceeds. It then disables the busy buttons, runs the
 * transcoder on the local playlists with the task folder as working folder, and judges the run by
 * exit code, output size and a probe. PrepareLocalPlaylist rewrites the fetched playlists in place
 * so they name only local files. ClearTasks ends the current task. Every handler here refuses
 * while the task state or the pool shows other work under way.
 */
#include "commands/merge_command.h"

#include <sys/stat.h>
#include <unistd.h>

#include "commands/download_buttons.h"
#include "commands/video_check.h"
#include "engine/log_pane.h"
#include "playlist/download_plan.h"
#include "runtime/convert.h"
#include "runtime/encoding.h"
#include "runtime/files.h"
#include "runtime/naming.h"
#include "runtime/process.h"
#include "window/task_lists.h"

namespace vantrel {
namespace {

// Where the transcoder's messages go: inside the task folder, kept with it when the merge
// fails. Local names never start with a dot, so this cannot meet a downloaded file.
constexpr std::string_view kTranscoderLog = ".ffmpeg.log";

// The controls that would start, stop or clear anything while the transcoder reads the task
// folder.
constexpr std::string_view kBusyDuringMerge[] = {kParseButton, kStartButton, kStopButton,
                                                 kClearButton, kMergeButton};

// Empties the download list and the log box; used after a successful merge and by ClearTasks.
void ResetLists(Controls& window) {
  window.DeleteAllRows(kDownloadList);
  window.SetText(kLogBox, "");
}

// True only for a regular file of at least one byte; a failing stat (no such path) gives false, so
// a transcoder that exits with 0 but writes nothing still counts as a failure.
bool IsNonEmptyFile(const Text& path) {
  struct stat info {};
  return stat(ToUtf8(path).c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0;
}

// The local playlists the transcoder reads: the variant's, then its audio rendition's.
TextList PlaylistFileNames(const Task& task) {
  // The order of task.media is the order of the -i inputs, so the first name is input 0 (the
  // "0:v?" map) and the second is input 1 (the "1:a" map).
  TextList names;
  for (const MediaPlan& media : task.media) {
    names.push_back(task.fileNames[media.playlistEntry]);
  }
  return names;
}

// The merged video read back: its streams against the source's playlists', its length against
// the variant's playlist. Skipped, with a line, when there is no ffprobe.
std::optional<Text> CheckVideo(const Task& task, const Text& transcoder, const Text& output,
                               const RunOptions& run, const std::function<void(Text)>& log) {
  // The probe gets the merge run's working folder, message file and event callback, so the window
  // keeps serving events while it waits.
  const Text prober = ProberPath(transcoder);
  const auto probe = [&](const Text& path) {
    return ProbeMedia(prober, path, run.workingDirectory, run.outputFile, run.whileWaiting);
  };
  // No result for the merged file is read as "no ffprobe", and the check is skipped rather than
  // failed.
  const std::optional<ProbedMedia> made = probe(output);
  if (!made) {
    log(FromUtf8("未找到 ffprobe，跳过视频检查"));
    return std::nullopt;
  }
  ProbedMedia source;
  for (const Text& playlist : PlaylistFileNames(task)) {
    // Streams are OR'd over all inputs: a video-only variant plus an audio rendition gives a
    // source with both. A playlist that cannot be probed adds nothing.
    const ProbedMedia read = probe(playlist).value_or(ProbedMedia{});
    source.video = source.video || read.video;
    source.audio = source.audio || read.audio;
  }
  return VideoProblem(*made, source, task.totalSeconds);
}

// Enabling turns all five buttons back on, but the last line disables "停止" again in both cases.
void SetBusyButtonsDisabled(Controls& window, bool disabled) {
  for (std::string_view button : kBusyDuringMerge) {
    window.SetDisabled(button, disabled);
  }
  // Nothing downloads after a merge: "停止" has nothing to stop.
  window.SetDisabled(kStopButton, true);
}

}  // namespace

Text TranscoderPath() {
  const Text bundled = ProgramDirectory() + "/transcode/ffmpeg";
  // access with X_OK needs the bundled file to exist and be executable by this process; otherwise
  // the bare name is run.
  return ::access(ToUtf8(bundled).c_str(), X_OK) == 0 ? bundled : Text("ffmpeg");
}

std::vector<Text> TranscoderArguments(const Text& transcoder, const TextList& playlistFileNames,
                                      const Text& output) {
  // Example with playlists a.m3u8 and b.m3u8 and output x.mp4: ffmpeg -threads 0 -i a.m3u8 -i
  // b.m3u8 -map 0:v? -map 1:a -c copy -y -bsf:a aac_adtstoasc x.mp4.
  std::vector<Text> arguments{transcoder, "-threads", "0"};
  for (const Text& playlist : playlistFileNames) {
    arguments.insert(arguments.end(), {"-i", playlist});
  }
  // A separate audio rendition: the variant's video with that audio.
  if (playlistFileNames.size() > 1) {
    // The "?" makes the video map optional, so a first input without video does not fail the run.
    // With one playlist no map is given, and ffmpeg's default stream choice applies.
    arguments.insert(arguments.end(), {"-map", "0:v?", "-map", "1:a"});
  }
  // -c copy remuxes without re-encoding, and -y overwrites an earlier output. aac_adtstoasc
  // converts ADTS AAC taken from TS segments into the form MP4 stores.
  arguments.insert(arguments.end(), {"-c", "copy", "-y", "-bsf:a", "aac_adtstoasc", output});
  return arguments;
}

bool PrepareLocalPlaylist(const Task& task) {
  const Text folder = TaskFolder(task);
  // With no media, the result starts and stays false.
  bool written = !task.media.empty();
  for (const MediaPlan& media : task.media) {
    const Text path = folder + task.fileNames[media.playlistEntry];
    const Bytes fetched = ReadWholeFile(path);
    // An unreadable or empty playlist makes the result false, but the loop goes on with the other
    // playlists.
    if (fetched.empty()) {
      written = false;
      continue;
    }
    const std::string_view original(reinterpret_cast<const char*>(fetched.data()), fetched.size());
    // One CRLF anywhere makes the rewritten playlist use CRLF throughout; otherwise it uses LF.
    const std::string_view ending = original.find("\r\n") != std::string_view::npos ? "\r\n" : "\n";
    written =
        WriteWholeFile(path, {LocalMediaPlaylistText(media, task.fileNames, ending)}) && written;
  }
  return written;
}

void MergeCommand(CommandContext& context) {
  const std::shared_ptr<Task> task = context.current.Get();
  // With no task the state counts as kListed, which falls through to the "nothing to merge"
  // refusal.
  const TaskState state = task ? task->State() : TaskState::kListed;
  const auto refuse = [&](const char* message) {
    context.window.ShowMessage(FromUtf8(message), MessageBoxStyle::kOk, FromUtf8("提示："));
  };
  if (state == TaskState::kMerging) {
    refuse("正在合并视频，请稍候。");
    return;
  }
  // A pool that is not yet stopped, or a stop still ending, means workers may still write into the
  // task folder.
  if (IsDownloading(state) || context.pool.State() != PoolStopped || context.current.Ending()) {
    refuse("文件正在下载，请等待下载完成后再合并。");
    return;
  }
  if (state != TaskState::kDone && state != TaskState::kMergeFailed) {
    refuse("没有已下载完成的任务可以合并。");
    return;
  }
  MergeSegments(context, task,
                context.window.IsChecked(kDeletePiecesCheck) ? PiecesAfterMerge::kDelete
                                                             : PiecesAfterMerge::kKeep);
}

bool MergeSegments(CommandContext& context, const std::shared_ptr<Task>& task,
                   PiecesAfterMerge pieces, const Text& transcoder) {
  Controls& window = context.window;
  // Two compare-and-move attempts claim the task. In any other state, or when another caller has
  // already claimed it, nothing in the window is touched.
  if (!task->MoveState(TaskState::kDone, TaskState::kMerging) &&
      !task->MoveState(TaskState::kMergeFailed, TaskState::kMerging)) {
    return false;
  }
  const auto log = [&](std::string_view line) { AppendLog(window, context.logLock, line); };
  SetBusyButtonsDisabled(window, true);
  log(FromUtf8("开始合并文件"));

  const Text taskFolder = TaskFolder(*task);
  // The video goes into the download folder, outside the task folder, so removing the task folder
  // after success keeps it.
  const Text output = ConcatText(task->folder, task->taskName, ".mp4");
  // Stays -1 unless RunProgram writes an exit code.
  int exitCode = -1;
  RunOptions run;
  run.windowMode = 1;
  run.workingDirectory = taskFolder;
  run.outputFile = taskFolder + Text(kTranscoderLog);
  run.exitCode = &exitCode;
  // Events are served during the run, which is why the buttons are disabled and every command
  // checks for kMerging.
  run.whileWaiting = [&window] { window.ProcessEvents(); };
  const bool started =
      RunProgram(TranscoderArguments(transcoder, PlaylistFileNames(*task), output), true, run);

  // The first failing check wins; an empty failure means success.
  Text failure;
  if (!started) {
    failure = ConcatText(FromUtf8("无法启动转码程序 "), transcoder);
  } else if (exitCode != 0) {
    failure = ConcatText(FromUtf8("转码程序出错，退出码 "), ToText(exitCode), FromUtf8("，详见 "),
                         run.outputFile);
  } else if (!IsNonEmptyFile(output)) {
    failure = FromUtf8("转码程序没有生成视频文件");
  } else if (std::optional<Text> problem = CheckVideo(*task, transcoder, output, run, log)) {
    failure = std::move(*problem);
  }
  SetBusyButtonsDisabled(window, false);
  if (!failure.empty()) {
    // A half-written video is no video; the segments stay for another try.
    std::remove(ToUtf8(output).c_str());
    task->failureReason = ConcatText(FromUtf8("视频文件合并失败："), failure);
    task->SetState(TaskState::kMergeFailed);
    log(task->failureReason);
    return false;
  }
  // On success the transcoder log is removed. On failure it is kept, because the failure message
  // names it.
  std::remove(ToUtf8(run.outputFile).c_str());
  if (pieces == PiecesAfterMerge::kDelete) {
    RemoveDirectoryTree(taskFolder);
  }
  task->SetState(TaskState::kMerged);
  log(ConcatText(FromUtf8("视频文件合并完成："), task->taskName, ".mp4"));
  if (window.IsChecked(kOpenFolderCheck)) {
    window.ShellOpen(task->folder, 4);
  }
  ResetLists(window);
  // The window drops the task only if it is still the current one.
  if (context.current.Get() == task) {
    context.current.Set(nullptr);
  }
  return true;
}

void ClearTasks(CommandContext& context) {
  const std::shared_ptr<Task> task = context.current.Get();
  const TaskState state = task ? task->State() : TaskState::kListed;
  if (state == TaskState::kParsing) {
    LogRefusal(context, "正在解析地址，请稍候。");
    return;
  }
  if (state == TaskState::kStarting) {
    LogRefusal(context, "下载正在启动，请稍候。");
    return;
  }
  if (state == TaskState::kMerging) {
    LogRefusal(context, "正在合并视频，请稍候。");
    return;
  }
  // A stop already waits for the workers (this click is served while it waits).
  if (context.current.Ending() || (!IsDownloading(state) && context.pool.State() != PoolStopped)) {
    LogRefusal(context, kStillStopping);
    return;
  }
  if (task) {
    EndDownload(context, *task);
  } else {
    // With no task there is nothing to end: the timer is stopped (period 0) and the buttons return
    // to idle.
    context.window.SetTimerPeriod(kDownloadTimer, 0);
    SetIdleButtons(context.window);
  }
  ResetLists(context.window);
  context.current.Set(nullptr);
}

}  // namespace vantrel
