/*
 * Joins a finished task's segments into one MP4 by running the transcoder on the task's local
 * playlist with stream copy. MergeCommand refuses while a merge or download runs or no task has
 * completed, then calls MergeSegments. MergeSegments sets session.merging and disables the merge
 * button for the whole run. The transcoder runs in the task folder with its messages in a hidden
 * log, and a failed start, a nonzero exit or an empty output counts as failure.
 */
#include "playlist/merge.h"

#include <unistd.h>

#include "engine/download_buttons.h"
#include "engine/local_playlist.h"
#include "engine/log_pane.h"
#include "engine/task_lists.h"
#include "runtime/convert.h"
#include "runtime/encoding.h"
#include "runtime/files.h"
#include "runtime/process.h"

namespace vantrel {
namespace {

// Where the transcoder's messages go: inside the task folder, kept with it when the merge
// fails. Local names never start with a dot, so this cannot meet a downloaded file.
constexpr std::string_view kTranscoderLog = ".ffmpeg.log";

void ResetLists(Controls& window) {
  window.DeleteAllRows(kDownloadList);
  window.SetText("编辑框_日志", "");
}

// An output that reads back empty counts as absent too.
bool IsFile(const Text& path) {
  return !ReadWholeFile(path).empty();
}

}  // namespace

Text TranscoderPath() {
  const Text bundled = ProgramDirectory() + "/transcode/ffmpeg";
  // Prefers the bundled transcoder when it is executable and otherwise falls back to the bare
  // name.
  return ::access(ToUtf8(bundled).c_str(), X_OK) == 0 ? bundled : Text("ffmpeg");
}

std::vector<Text> TranscoderArguments(const Text& transcoder, const Text& playlistFileName,
                                      const Text& output) {
  // -c copy keeps the streams without re-encoding, aac_adtstoasc rewrites ADTS AAC for the MP4
  // container, and -y overwrites an existing output.
  return {transcoder, "-threads",      "0",   "-i", playlistFileName, "-c", "copy", "-y",
          "-bsf:a",   "aac_adtstoasc", output};
}

void MergeCommand(DownloadRoad& road) {
  DownloadSession& session = road.session;
  Controls& window = road.window;
  const auto refuse = [&](const char* message) {
    window.ShowMessage(FromUtf8(message), MessageBoxStyle::kOk, FromUtf8("提示："));
  };
  if (session.merging) {
    refuse("正在合并视频，请稍候。");
    return;
  }
  if (road.pool.State() != PoolStopped) {
    refuse("文件正在下载，请等待下载完成后再合并。");
    return;
  }
  // A completion flag of 1 and a non-empty list mark a finished task, and fileNames[0] is the
  // local playlist handed to the transcoder.
  if (session.completionFlag != 1 || session.fileNames.empty()) {
    refuse("没有已下载完成的任务可以合并。");
    return;
  }
  MergeSegments(road, session.folder, session.taskName, session.fileNames[0],
                window.IsChecked("选择框_删除切片"));
}

bool MergeSegments(DownloadRoad& road, const Text& folder, const Text& taskName,
                   const Text& playlistFileName, bool deleteFlag, const Text& transcoder) {
  DownloadSession& session = road.session;
  Controls& window = road.window;
  const auto log = [&](std::string_view line) { AppendLog(window, road.logLock, line); };
  session.merging = true;
  window.SetDisabled("按钮_合并", true);
  log(FromUtf8("开始合并文件"));

  const Text taskFolder = ConcatText(folder, taskName, "/");
  const Text output = ConcatText(folder, taskName, ".mp4");
  int exitCode = -1;
  RunOptions run;
  run.windowMode = 1;
  run.workingDirectory = taskFolder;
  run.outputFile = taskFolder + Text(kTranscoderLog);
  run.exitCode = &exitCode;
  // Keeps the window handling events while the run waits for the transcoder.
  run.whileWaiting = [&window] { window.ProcessEvents(); };
  const bool started =
      RunProgram(TranscoderArguments(transcoder, playlistFileName, output), true, run);

  Text failure;
  if (!started) {
    failure = ConcatText(FromUtf8("无法启动转码程序 "), transcoder);
  } else if (exitCode != 0) {
    failure = ConcatText(FromUtf8("转码程序出错，退出码 "), ToText(exitCode), FromUtf8("，详见 "),
                         run.outputFile);
  } else if (!IsFile(output)) {
    failure = FromUtf8("转码程序没有生成视频文件");
  }
  // Cleared before the outcome is judged, so a failed merge can be tried again.
  session.merging = false;
  window.SetDisabled("按钮_合并", false);
  if (!failure.empty()) {
    // A half-written video is no video; the segments stay for another try.
    std::remove(ToUtf8(output).c_str());
    log(ConcatText(FromUtf8("视频文件合并失败："), failure));
    return false;
  }
  std::remove(ToUtf8(run.outputFile).c_str());
  if (deleteFlag) {
    RemoveDirectoryTree(taskFolder);
  }
  log(ConcatText(FromUtf8("视频文件合并完成："), taskName, ".mp4"));
  if (window.IsChecked("选择框_打开目录")) {
    window.ShellOpen(folder, 4);
  }
  // Only after a successful merge is the task discarded from the pool and its rows and log
  // cleared.
  road.pool.Stop(StopDiscard, 0, true);
  ResetLists(window);
  return true;
}

void ClearTasks(DownloadRoad& road) {
  StopDownload(road.session, road.pool, road.window);
  ResetLists(road.window);
}

}  // namespace vantrel
