/*
 * Runs a saved queue of addresses one at a time through the window's single task slot. Add checks
 * the address and the name, picks a name unused in the queue and in the download folder, and
 * saves. Tick follows the active entry's Task state: it starts the download once the task is
 * listed, and records the end as done, failed or waiting. StartNext begins the next waiting
 * entry's parse once the window's own task, the pool and any ending stop are free. active_ ties
 * the running entry, by id, to its Task; running_ decides whether a finished entry leads on to the
 * next. Each entry change is saved and its row redrawn.
 */
#include "commands/queue_runner.h"

#include "commands/download_buttons.h"
#include "commands/download_command.h"
#include "commands/scheduler_tick.h"
#include "engine/log_pane.h"
#include "engine/task_folder.h"
#include "engine/transfer_meter.h"
#include "net/curl_command.h"
#include "queue/address_lines.h"
#include "queue/queue_file.h"
#include "runtime/convert.h"
#include "runtime/encoding.h"
#include "runtime/files.h"
#include "runtime/folders.h"
#include "runtime/naming.h"
#include "runtime/time_format.h"
#include "window/task_lists.h"

namespace vantrel {
namespace {

// Whether the window's own task, or the end of one, keeps the pool from another task.
bool CurrentTaskBusy(CommandContext& context) {
  const std::shared_ptr<Task> task = context.current.Get();
  // No task counts as kListed, which is idle. A finished task still counts as busy while the pool
  // has not stopped or a stop is ending.
  const TaskState state = task ? task->State() : TaskState::kListed;
  return state == TaskState::kParsing || state == TaskState::kStarting || IsDownloading(state) ||
         state == TaskState::kMerging || context.pool.State() != PoolStopped ||
         context.current.Ending();
}

}  // namespace

TaskSettings SettingsFromWindow(Controls& window) {
  TaskSettings settings;
  const Text folder = TrimBlanks(window.GetText(kFolderBox));
  // A blank box gives an empty folder, which StartNext and OpenFolder treat as "no folder chosen".
  settings.folder = folder.empty() ? Text() : EnsureTrailingBackslash(folder);
  settings.threads = ToInteger(window.GetText(kThreadBox));
  settings.attempts = ToInteger(window.GetText(kAttemptsBox));
  settings.merge = window.IsChecked(kMergeCheck);
  settings.deletePieces = window.IsChecked(kDeletePiecesCheck);
  settings.openFolder = window.IsChecked(kOpenFolderCheck);
  return settings;
}

QueueRunner::QueueRunner(CommandContext& context, ParseRunner& parses, Text queuePath)
    : context_(context), parses_(parses), queuePath_(std::move(queuePath)) {}

void QueueRunner::Load() {
  // Without a path there is no queue file: nothing is loaded here, and Save never writes.
  if (queuePath_.empty()) {
    return;
  }
  LoadedQueue loaded = LoadQueue(queuePath_);
  // setAsideAs is present only for a damaged file. A non-empty new name means it was renamed and
  // saving goes on. An empty one means the rename failed, so keepFile_ becomes false and Save
  // leaves the damaged file untouched for this run.
  if (loaded.setAsideAs) {
    keepFile_ = !loaded.setAsideAs->empty();
    Log(keepFile_ ? ConcatText(FromUtf8("队列文件已损坏，已改名为 "), *loaded.setAsideAs,
                               FromUtf8("，队列从空开始"))
                  : ConcatText(FromUtf8("队列文件已损坏且无法改名，本次不保存队列："), queuePath_));
  }
  queue_ = std::move(loaded.queue);
  ShowQueue();
  // Failed entries get their row in the failed list again, as during a run.
  for (const QueueEntry& entry : queue_.Entries()) {
    if (entry.state == QueueState::kFailed) {
      AddFailedRow(context_.window, entry.name, entry.result);
    }
  }
}

bool QueueRunner::AddFromAddressBox() {
  const std::shared_ptr<Task> task = context_.current.Get();
  const TaskState state = task ? task->State() : TaskState::kListed;
  // Returns false, leaving the click to the ordinary parse, when the queue is not running and the
  // window's task is not starting, downloading or merging. Otherwise the box goes to the queue and
  // true is returned, even when the address is refused.
  if (!Running() && state != TaskState::kStarting && !IsDownloading(state) &&
      state != TaskState::kMerging) {
    return false;
  }
  const AddressReading reading = ReadGivenAddress(context_.window.GetText(kAddressBox));
  if (!reading.given) {
    Log(reading.error);
  } else if (Add({}, reading.given->address, reading.given->headers) &&
             !reading.given->headers.empty()) {
    // Only a cURL command (one that carries headers) has its plain address written back to the
    // box.
    context_.window.SetText(kAddressBox, reading.given->address);
  }
  return true;
}

std::size_t QueueRunner::AddLines(std::string_view text) {
  // A cURL command is one address with headers; any other text is read as address lines.
  if (net::IsCurlCommand(text)) {
    const AddressReading reading = ReadGivenAddress(text);
    if (!reading.given) {
      Log(reading.error);
      return 0;
    }
    return Add({}, reading.given->address, reading.given->headers) ? 1 : 0;
  }
  const AddressLines lines = ReadAddressLines(text);
  std::size_t added = 0;
  for (const NamedAddress& named : lines.addresses) {
    added += Add(named.name, named.address) ? 1 : 0;
  }
  // Skipped counts both unreadable lines and refused addresses. Example: 2 skipped lines and 5
  // addresses of which 4 are added logs 4 added and 3 skipped.
  Log(FormatText(FromUtf8("加入队列 %d 个地址，跳过 %d 行"), static_cast<int>(added),
                 static_cast<int>(lines.skipped + lines.addresses.size() - added)));
  return added;
}

std::size_t QueueRunner::ImportFile(std::string_view path) {
  const Bytes bytes = ReadWholeFile(path);
  if (bytes.empty()) {
    Log(ConcatText(FromUtf8("文件为空或无法读取："), path));
    return 0;
  }
  return AddLines(
      TextFileAsGbk(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())));
}

// The given name, else the window's task name (box or clock), else a clock-formatted name.
Text QueueRunner::NameFor(std::string_view given) {
  Text name(given);
  if (name.empty()) {
    name = TaskName(context_.window);
  }
  return name.empty() ? FormatTime({}, 3, 0) : name;
}

std::optional<Text> QueueRunner::Refusal(std::string_view name, std::string_view address) {
  const Text trimmed = TrimBlanks(address);
  if (!IsWebAddress(trimmed)) {
    return ConcatText(FromUtf8("不是 http(s) 地址，未加入队列："), trimmed);
  }
  const Text base = NameFor(name);
  if (!IsTaskName(base)) {
    return ConcatText(FromUtf8("任务名称不能含有“/”或控制字符，也不能是“.”或“..”，未加入队列："),
                      base);
  }
  return std::nullopt;
}

bool QueueRunner::Add(std::string_view name, std::string_view address,
                      const net::HeaderFields& headers) {
  if (const std::optional<Text> refusal = Refusal(name, address)) {
    Log(*refusal);
    return false;
  }
  const Text trimmed = TrimBlanks(address);
  const Text base = NameFor(name);
  const Text folder = SettingsFromWindow(context_.window).folder;
  // Candidates are tried until one is unused. A name is taken when it is in the queue or, once a
  // folder is chosen, already used in that folder.
  const Text unique = UniqueTaskName(base, [&](std::string_view candidate) {
    return queue_.HasName(candidate) || (!folder.empty() && NameUsedInFolder(folder, candidate));
  });
  QueueEntry& entry = queue_.Add(unique, trimmed);
  entry.headers = headers;
  // Marked automatic only when no name was given and the name comes from the clock: "自动命名" is
  // checked, or the name box yields nothing.
  entry.automaticName = name.empty() && (context_.window.IsChecked(kAutoNamingCheck) ||
                                         TaskName(context_.window).empty());
  Log(ConcatText(FromUtf8("已加入队列："), unique, "  ", trimmed));
  if (!headers.empty()) {
    Log(HeadersReadLine(headers));
  }
  Save();
  ShowQueue();
  return true;
}

void QueueRunner::Remove(int row) {
  // Negative or past-the-end rows are ignored.
  if (row < 0 || static_cast<std::size_t>(row) >= queue_.Size()) {
    return;
  }
  // The active entry stays, because Tick finds it by id and would otherwise lose its task.
  if (IsActive(static_cast<std::size_t>(row))) {
    Log(FromUtf8("正在运行的任务不能删除，请先停止。"));
    return;
  }
  queue_.Remove(static_cast<std::size_t>(row));
  Save();
  ShowQueue();
}

void QueueRunner::MoveUp(int row) {
  // MoveUp and MoveDown return false at the edge of the queue; nothing is saved or redrawn then.
  if (row >= 0 && queue_.MoveUp(static_cast<std::size_t>(row))) {
    Save();
    ShowQueue();
  }
}

void QueueRunner::MoveDown(int row) {
  if (row >= 0 && queue_.MoveDown(static_cast<std::size_t>(row))) {
    Save();
    ShowQueue();
  }
}

void QueueRunner::OpenFolder(int row) {
  if (row < 0 || static_cast<std::size_t>(row) >= queue_.Size()) {
    return;
  }
  const Text& kept = queue_.At(static_cast<std::size_t>(row)).settings.folder;
  // The folder stored when the entry started, else the window's current folder.
  const Text folder = kept.empty() ? SettingsFromWindow(context_.window).folder : kept;
  if (folder.empty()) {
    Log(FromUtf8("请先双击下载目录框，选择保存的目录。"));
    return;
  }
  context_.window.ShellOpen(folder);
}

void QueueRunner::Retry(int row) {
  if (row < 0 || static_cast<std::size_t>(row) >= queue_.Size()) {
    return;
  }
  QueueEntry& entry = queue_.At(static_cast<std::size_t>(row));
  if (entry.state != QueueState::kFailed) {
    Log(FromUtf8("只有失败的任务可以重试。"));
    return;
  }
  // Only marks the entry waiting. A running queue picks it up when nothing is active; otherwise
  // "全部开始" does.
  entry.state = QueueState::kWaiting;
  entry.result.clear();
  Save();
  ShowRow(static_cast<std::size_t>(row));
  Log(ConcatText(FromUtf8("重新加入队列："), entry.name));
}

void QueueRunner::StartAll() {
  if (running_) {
    Log(FromUtf8("队列已在运行。"));
    return;
  }
  if (!queue_.NextWaiting()) {
    Log(FromUtf8("队列中没有等待的任务。"));
    return;
  }
  running_ = true;
  Log(FromUtf8(CurrentTaskBusy(context_) ? "当前任务结束后开始运行队列" : "开始运行队列"));
  // Ticks at once. If the window's own task is busy, StartNext returns and later ticks retry.
  Tick();
}

void QueueRunner::Stop() {
  const std::shared_ptr<Task> task = context_.current.Get();
  // What the queue's task stored stays for "全部开始" to continue from.
  if (task && IsDownloading(task->State())) {
    // FolderAfterStop::kKeep keeps the stored pieces. The task then ends in kStopped or kListed,
    // and Tick returns the entry to waiting.
    StopDownload(context_, FolderAfterStop::kKeep);
  }
  if (running_) {
    running_ = false;
    Log(FromUtf8("队列已停止，按“全部开始”继续。"));
  }
  Tick();
}

void QueueRunner::Tick() {
  // The active entry may have left the queue; active_ is then dropped.
  if (active_ && !queue_.IndexOf(active_->id)) {
    active_.reset();  // Remove refuses the running entry; nothing else takes it away
  }
  if (active_) {
    const std::optional<std::size_t> index = queue_.IndexOf(active_->id);
    QueueEntry& entry = queue_.At(*index);
    const std::shared_ptr<Task> task = active_->task;
    // A started download may have taken another name: an unfinished folder of the same task,
    // or the next free one. (The name is fixed on this thread, by the start.)
    if (!task->taskName.empty() && entry.name != task->taskName) {
      entry.name = task->taskName;
      Save();
    }
    switch (task->State()) {
      case TaskState::kParsing:
        break;
      // Listed while the queue is stopped means Stop came during the parse: the entry waits again.
      // Listed while running starts the download once the pool is free; a state still kListed
      // afterwards means the start was refused, so the entry fails.
      case TaskState::kListed:
        if (!running_) {
          Finish(entry, QueueState::kWaiting, {});
        } else if (context_.pool.State() == PoolStopped && !context_.current.Ending()) {
          StartDownload(context_, task);
          if (task->State() == TaskState::kListed) {
            Finish(entry, QueueState::kFailed, FromUtf8("下载无法开始"));
            AddFailedRow(context_.window, entry.name, entry.result);
          }
        }
        break;
      case TaskState::kStarting:
        break;
      case TaskState::kDownloading:
      case TaskState::kPaused:
        entry.state = QueueState::kDownloading;
        // entriesStored against EntryCount gives the progress shown in the row.
        entry.percent =
            PercentOf(task->entriesStored, static_cast<std::int64_t>(task->EntryCount()));
        ShowRow(*index);
        break;
      case TaskState::kMerging:
        entry.state = QueueState::kMerging;
        ShowRow(*index);
        break;
      case TaskState::kDone:
        // Done without a merge: the result is the task folder that holds the pieces.
        Finish(entry, QueueState::kDone, TaskFolder(*task));
        break;
      case TaskState::kMerged:
        // The same path MergeSegments writes.
        Finish(entry, QueueState::kDone, ConcatText(task->folder, task->taskName, ".mp4"));
        break;
      case TaskState::kFailed:
        Finish(entry, QueueState::kFailed,
               task->failureReason.empty() ? FromUtf8("下载失败") : task->failureReason);
        // A download's failure has its row from the tick already; one that never started
        // downloading has none.
        if (task->taskName.empty()) {
          AddFailedRow(context_.window, entry.name, entry.result);
        }
        break;
      case TaskState::kMergeFailed:
        // A failed merge gets its failed-list row here.
        Finish(entry, QueueState::kFailed, task->failureReason);
        AddFailedRow(context_.window, entry.name, entry.result);
        break;
      case TaskState::kStopped:
        // A stopped download stops the queue too, and the entry waits to be continued.
        if (running_) {
          running_ = false;
          Log(FromUtf8("队列已停止，按“全部开始”继续。"));
        }
        Finish(entry, QueueState::kWaiting, {});
        break;
    }
  }
  // Finish has cleared active_, so the next entry can start in the same tick.
  if (!active_ && running_) {
    StartNext();
  }
  // "停止" stays at hand between the queue's downloads too, while a playlist is read.
  if (Running()) {
    // A running timer keeps its period: the download may have asked for the next tick now.
    if (context_.window.TimerPeriod(kDownloadTimer) == 0) {
      context_.window.SetTimerPeriod(kDownloadTimer, 1000);
    }
    context_.window.SetDisabled(kStopButton, false);
    stopEnabled_ = true;
  } else if (stopEnabled_) {
    // stopEnabled_ records that the queue enabled "停止". When the queue stops, the button goes
    // back, once, to whether the window's task downloads.
    stopEnabled_ = false;
    const std::shared_ptr<Task> task = context_.current.Get();
    context_.window.SetDisabled(kStopButton, !(task && IsDownloading(task->State())));
  }
}

void QueueRunner::StartNext() {
  if (CurrentTaskBusy(context_)) {
    return;  // the window's own task first; the next tick tries again
  }
  const std::optional<std::size_t> next = queue_.NextWaiting();
  // No waiting entry ends the run and logs the done and failed counts.
  if (!next) {
    running_ = false;
    Log(FormatText(FromUtf8("队列运行结束：完成 %d 个，失败 %d 个"),
                   static_cast<int>(queue_.CountIn(QueueState::kDone)),
                   static_cast<int>(queue_.CountIn(QueueState::kFailed))));
    return;
  }
  QueueEntry& entry = queue_.At(*next);
  const TaskSettings settings = SettingsFromWindow(context_.window);
  // Without a folder the queue stops and the entry stays as it is.
  if (settings.folder.empty()) {
    running_ = false;
    Log(FromUtf8("请先双击下载目录框，选择保存的目录。队列已停止。"));
    return;
  }
  // The entry fails with the settings it would have used. running_ stays true, so the next tick
  // moves on to the next waiting entry.
  if (!EnsureDirectory(settings.folder)) {
    const Text reason = ConcatText(FromUtf8("无法创建下载目录："), settings.folder);
    entry.settings = settings;
    Finish(entry, QueueState::kFailed, reason);
    AddFailedRow(context_.window, entry.name, reason);
    return;
  }
  const std::shared_ptr<Task> task = parses_.StartParse(
      QueuedParse{entry.address, entry.headers, entry.name, entry.automaticName});
  // A refused parse leaves the entry waiting and active_ empty.
  if (!task) {
    return;  // refused and logged; the next tick tries again
  }
  // The settings are stored only once the parse was accepted; they fix the entry's folder from
  // here on.
  entry.settings = settings;
  entry.state = QueueState::kParsing;
  entry.percent = 0;
  entry.result.clear();
  // Binding by id lets MoveUp and MoveDown reorder the queue without losing the running entry.
  active_ = Active{entry.id, task};
  Log(ConcatText(FromUtf8("队列任务开始："), entry.name, "  ", entry.address));
  Save();
  ShowRow(*next);
}

void QueueRunner::Finish(QueueEntry& entry, QueueState state, Text result) {
  entry.state = state;
  entry.result = std::move(result);
  // Always clears active_. Callers pass the active entry, or call from StartNext, where nothing is
  // active.
  active_.reset();
  Save();
  if (const std::optional<std::size_t> index = queue_.IndexOf(entry.id)) {
    ShowRow(*index);
  }
  // Waiting is not logged; only failed and done are.
  if (state == QueueState::kFailed) {
    Log(ConcatText(FromUtf8("队列任务失败："), entry.name, "  ", entry.result));
  } else if (state == QueueState::kDone) {
    Log(ConcatText(FromUtf8("队列任务完成："), entry.name));
  }
}

void QueueRunner::Log(std::string_view gbk) {
  AppendLog(context_.window, context_.logLock, gbk);
}

void QueueRunner::Save() {
  if (queuePath_.empty() || !keepFile_) {
    return;
  }
  // Said once, not at every change while the disk stays full.
  const bool saved = SaveQueue(queuePath_, queue_);
  // saveFailed_ makes the message appear once per run of failures; a successful save resets it.
  if (!saved && !saveFailed_) {
    Log(ConcatText(FromUtf8("队列文件无法写入："), queuePath_));
  }
  saveFailed_ = !saved;
}

void QueueRunner::ShowQueue() {
  Controls& window = context_.window;
  // Rows are rebuilt numbered from 1, so row index equals queue index, which ShowRow and IsActive
  // rely on.
  window.DeleteAllRows(kQueueList);
  for (std::size_t i = 0; i < queue_.Size(); ++i) {
    window.InsertRow(kQueueList, {}, ToText(static_cast<int>(i + 1)));
    ShowRow(i);
  }
}

void QueueRunner::ShowRow(std::size_t index) {
  const QueueEntry& entry = queue_.Entries()[index];
  const int row = static_cast<int>(index);
  context_.window.SetCellText(kQueueList, row, kQueueAddressColumn, entry.address);
  context_.window.SetCellText(kQueueList, row, kQueueStateColumn, QueueStateText(entry));
}

bool QueueRunner::IsActive(std::size_t index) const {
  return active_ && queue_.Entries()[index].id == active_->id;
}

}  // namespace vantrel
