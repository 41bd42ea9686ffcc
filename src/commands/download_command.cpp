#include "commands/download_command.h"

#include "commands/download_buttons.h"
#include "engine/download_segment.h"
#include "engine/log_pane.h"
#include "engine/now_milliseconds.h"
#include "engine/task_folder.h"
#include "runtime/byte_units.h"
#include "runtime/convert.h"
#include "runtime/encoding.h"
#include "runtime/folders.h"
#include "runtime/naming.h"
#include "runtime/time_format.h"
#include "window/task_lists.h"

namespace vantrel {

Text TaskName(Controls& window) {
  if (window.IsChecked(kAutoNamingCheck)) {
    return FormatTime({}, 3, 0);
  }
  return ReplaceText(ReplaceText(window.GetText(kNameBox), " ", "", kMatchCase), "\xA1\xA1", "",
                     kMatchCase);
}

namespace {

// Whether a message box belongs to the main window or stands alone.
constexpr bool kOwnedByWindow = true;
constexpr bool kStandalone = false;

void Tell(Controls& window, const char* utf8Message, const char* utf8Title,
          bool ownedByMainWindow = kOwnedByWindow) {
  window.ShowMessage(FromUtf8(utf8Message), MessageBoxStyle::kOk, FromUtf8(utf8Title),
                     ownedByMainWindow);
}

// The state a download may start from; the refusal said when there is none.
std::optional<TaskState> StartableState(CommandContext& context, const Task* task) {
  const TaskState state = task ? task->State() : TaskState::kParsing;
  if (state == TaskState::kParsing || task->EntryCount() < 2) {
    Tell(context.window, "请先对地址进行解析。", "提示：");
    return {};
  }
  if (IsDownloading(state)) {
    LogRefusal(context, "文件正在下载，请勿重复开始。");
    return {};
  }
  if (state == TaskState::kMerging) {
    LogRefusal(context, "正在合并视频，请稍候。");
    return {};
  }
  return state;
}

}  // namespace

void DownloadCommand(CommandContext& context) {
  StartDownload(context, context.current.Get());
}

void StartDownload(CommandContext& context, const std::shared_ptr<Task>& task) {
  Controls& window = context.window;
  const std::optional<TaskState> from = StartableState(context, task.get());
  if (!from) {
    return;
  }
  // An empty folder box would put the task folder at the root of the file system.
  const Text folder = TrimBlanks(window.GetText(kFolderBox));
  if (folder.empty()) {
    Tell(window, "请先双击下载目录框，选择保存的目录。", "提示：");
    return;
  }
  const Text taskName = task->givenName.empty() ? TaskName(window) : task->givenName;
  if (taskName.empty()) {
    Tell(window, "请输入保存的文件名，或勾选自动命名。", "提示", kStandalone);
    return;
  }
  // The task folder must be one folder inside the download folder.
  if (taskName.find('/') != Text::npos || taskName == "." || taskName == "..") {
    Tell(window, "文件名称不能含有“/”，也不能是“.”或“..”。", "提示", kStandalone);
    return;
  }
  // A stop still ending the last download's workers (this may be a click served while it
  // waits) has the pool: nothing may start, nor replace a routine those workers run.
  if (context.pool.State() != PoolStopped || context.current.Ending()) {
    LogRefusal(context, kStillStopping);
    return;
  }
  // Only one caller gets the task from here; until it is downloading nothing else acts on it.
  if (!task->MoveState(*from, TaskState::kStarting)) {
    LogRefusal(context, "文件正在下载，请勿重复开始。");
    return;
  }
  PoolOptions options;
  options.maxThreads = ToInteger(window.GetText(kThreadBox));
  options.pumpMessages = true;
  if (!context.pool.Create(options)) {
    task->SetState(*from);
    AppendLog(window, context.logLock, FromUtf8("下载线程启动失败"));
    return;
  }
  // The pool was stopped until Create, so no item names the task's previous routine, and no
  // item of this download exists yet to read what is set here.
  task->folder = EnsureTrailingBackslash(folder);
  // Only a name the user did not give may lead to an unfinished folder of another name.
  const bool automaticName =
      task->givenName.empty() ? window.IsChecked(kAutoNamingCheck) : task->automaticName;
  const TaskFolderChoice choice = ChooseTaskFolder(
      task->folder, taskName, *task, automaticName ? OtherFolders::kSearch : OtherFolders::kIgnore);
  task->taskName = choice.name;
  task->ResetProgress();
  task->startedAt = static_cast<double>(NowMilliseconds()) / 1000;
  task->downloader =
      std::make_unique<SegmentDownloader>(*task, context.pool, window, context.logLock);
  const auto log = [&](const Text& line) { AppendLog(window, context.logLock, line); };
  if (choice.resumed) {
    for (const auto& [index, size] : choice.kept) {
      task->MarkStored(index, size);
      const int row = static_cast<int>(index);
      window.SetCellText(kDownloadList, row, kStateColumn, kStateDone);
      window.SetCellText(kDownloadList, row, kSizeColumn, FormatBytes(size));
    }
    task->bytesKept = task->bytesStored;
    log(ConcatText(FromUtf8("继续未完成的下载："), choice.name, FromUtf8("，已保留 "),
                   ToText(static_cast<int>(choice.kept.size())), FromUtf8(" 个文件（"),
                   FormatBytes(task->bytesKept), FromUtf8("）")));
  } else if (choice.name != taskName) {
    log(ConcatText(FromUtf8("下载目录中已有 "), taskName, FromUtf8("，改用 "), choice.name));
  }
  EnsureDirectory(TaskFolder(*task));
  if (!WriteManifest(*task, choice.kept)) {
    log(FromUtf8("任务清单无法写入，中断后将无法继续下载"));
  }
  for (std::size_t i = 1; i <= task->EntryCount(); ++i) {
    if (!choice.kept.contains(i - 1)) {
      context.pool.Submit(task->downloader.get(), static_cast<std::int32_t>(i), 1);
    }
  }
  task->SetState(TaskState::kDownloading);
  // The timer first: once "停止" is enabled, a stop must find it running to stop it.
  window.SetTimerPeriod(kDownloadTimer, 1000);
  window.SetDisabled(kParseButton, true);
  window.SetDisabled(kStartButton, true);
  window.SetDisabled(kPauseButton, false);
  window.SetDisabled(kStopButton, false);
}

}  // namespace vantrel
