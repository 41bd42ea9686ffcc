/*
 * Connects the download session to the window. Button actions call into session_ and show any
 * refusal in the returned Answer through Show. The session's notifications write rows, cells,
 * status parts and button states through the Controls interface. shown_ marks the task whose
 * entries fill the download list, and entry notifications about any other task are ignored. Tick
 * runs on the timer while a task downloads, and once more at a pause or at the end; it samples
 * speed and keeps a progress bar that does not move back within one task. Separate locks guard the
 * connection, the figures and the log.
 */
#include "gui/window_session.h"

#include <QFileInfo>
#include <QUrl>
#include <algorithm>

#include "gui/window_settings.h"

#include "base/byte_units.h"
#include "base/files.h"
#include "base/folders.h"
#include "base/naming.h"
#include "download/now_milliseconds.h"
#include "download/transfer_meter.h"
#include "gui/control_table.h"
#include "gui/log_pane.h"
#include "gui/qt_text.h"
#include "gui/task_lists.h"
#include "playlist/variant_choice.h"

namespace vantrel {
namespace {

// Timer period set when a task starts downloading.
constexpr int kTickMs = 1000;
// Whether a message box belongs to the main window or stands alone.

// The state column: empty before the first attempt.
std::string_view EntryStateWord(EntryState state) {
  // kWaiting maps to an empty cell; the return after the switch covers values outside the enum.
  switch (state) {
    case EntryState::kWaiting:
      return {};
    case EntryState::kDownloading:
      return kStateDownloading;
    case EntryState::kDone:
      return kStateDone;
    case EntryState::kError:
      return kStateError;
  }
  return {};
}

// The caption without the count a failure gave it: "失败任务(3)" is "失败任务".
std::string_view CaptionWithoutCount(std::string_view caption) {
  // Example: "失败任务(3)" gives "失败任务". "失败任务()" stays as it is because no digit follows '(', and
  // "任务(a1)" stays because of the letter.
  if (caption.empty() || caption.back() != ')') {
    return caption;
  }
  const std::size_t open = caption.rfind('(');
  if (open == std::string_view::npos || open + 2 >= caption.size()) {
    return caption;
  }
  for (std::size_t i = open + 1; i + 1 < caption.size(); ++i) {
    if (caption[i] < '0' || caption[i] > '9') {
      return caption;
    }
  }
  // Everything before the '(' that opened the count.
  return caption.substr(0, open);
}

}  // namespace

WindowSession::WindowSession(Controls& window, net::Connection connection)
    : window_(window),
      connection_(std::move(connection)),
      defaultFolder_(DefaultDownloadFolder()) {}

void WindowSession::SetConnection(net::Connection connection) {
  std::lock_guard lock(connectionLock_);
  connection_ = std::move(connection);
}

SettingsSource WindowSession::SettingsNow() {
  // The source captures this, so the session must outlive every caller of the source. Each call
  // reads the window afresh, with connectionLock_ held so the connection cannot be replaced
  // halfway.
  return [this] {
    std::lock_guard lock(connectionLock_);
    Settings settings = SettingsFromWindow(window_);
    // A box the user emptied means the default folder, as an empty setting does.
    if (Trim(settings.folder).empty()) {
      settings.folder = defaultFolder_;
    }
    settings.connection = connection_;
    // A live playlist is asked about, unless nothing may wait for the user.
    settings.streams.live = settings.autoDownload ? LiveRecording::kRecord : LiveRecording::kAsk;
    return settings;
  };
}

void WindowSession::Show(const Answer& answer) {
  // A successful answer shows nothing.
  if (answer.ok) {
    return;
  }
  switch (answer.shown) {
    case RefusalShown::kLog:
      LogLine(answer.reason);
      break;
    case RefusalShown::kMessage:
      window_.ShowMessage({.text = answer.reason, .title = answer.title});
      break;
    case RefusalShown::kStandaloneMessage:
      window_.ShowMessage(
          {.text = answer.reason, .title = answer.title, .owner = MessageOwner::kNone});
      break;
  }
}

void WindowSession::Add() {
  const Answer answer = session_->Add(window_.GetText(kAddressBox));
  // The session may return a rewritten address; it goes back into the box before any refusal is
  // shown.
  if (answer.address) {
    window_.SetText(kAddressBox, *answer.address);
  }
  Show(answer);
}

void WindowSession::Start() {
  Show(session_->Start());
}

void WindowSession::Pause() {
  Show(session_->Pause());
}

void WindowSession::Resume() {
  Show(session_->Resume());
}

void WindowSession::Stop() {
  Show(session_->Stop());
}

void WindowSession::Clear() {
  // Downloaded pieces are work the user may want to continue; removing them is asked first,
  // and the answer holds for that task only.
  const std::shared_ptr<Task> holding = session_->CurrentHoldingData();
  // With no task holding downloaded data, the clear goes ahead without a question. Otherwise it
  // runs only if the user confirms, and only for that task; declining does nothing.
  if (!holding) {
    Show(session_->Clear());
    return;
  }
  if (window_.Confirm({.text = "任务目录中有已下载的文件，清除任务会删除它们。确定清除吗？",
                       .title = "清除任务"})) {
    Show(session_->Clear(holding.get()));
  }
}

void WindowSession::Merge() {
  Show(session_->Merge());
}

void WindowSession::StartAll() {
  Show(session_->StartAll());
}

void WindowSession::Tick() {
  const SessionFigures figures = session_->Figures();
  // Status part 1 is refreshed with the counts on every tick, even when nothing is downloading.
  window_.SetPartText(kMainStatusBar, 1,
                      ConcatText("总任务:", std::to_string(figures.entries),
                                 "，正下载:", std::to_string(figures.busy),
                                 "，剩余:", std::to_string(figures.waiting)));
  if (!figures.downloading) {
    return;
  }
  const Task& task = *figures.downloading;
  TaskProgress progress;
  {
    // The timer and the session's thread (at a pause or an end) both come here.
    std::lock_guard lock(figuresLock_);
    // Sampling happens under figuresLock_ because the timer and the session's thread both call
    // Tick.
    speed_.Sample(NowSeconds(), task.bytesReceived);
    progress = ProgressOf(task, speed_.BytesPerSecond());
    // The estimate of the whole may still move; the bar does not go back.
    if (barTask_ != &task) {
      barTask_ = &task;
      barPercent_ = 0;
    }
    barPercent_ = std::max(barPercent_, progress.percent);
    progress.percent = barPercent_;
  }
  std::string text = DownloadFigures(progress);
  // A paused task shows the same figures with a prefix.
  if (task.State() == TaskState::kPaused) {
    text = ConcatText("已暂停  ", text);
  }
  window_.SetPartText(kMainStatusBar, 2, text);
  window_.SetPartProgress(kMainStatusBar, 2, progress.percent);
  // The queue's row moves with the bytes too, not only when a piece is whole; a row that
  // meanwhile ended or moved keeps what the session wrote.
  if (figures.queueRow) {
    const int row = static_cast<int>(*figures.queueRow);
    // The cell is overwritten only while it still starts with "下载中", so a "已完成" or a failure
    // already written by the session stays. Example: "下载中 37%".
    if (window_.CellText(kQueueList, row, kQueueStateColumn).starts_with(kStateDownloading)) {
      window_.SetCellText(
          kQueueList, row, kQueueStateColumn,
          ConcatText(kStateDownloading, " ", std::to_string(progress.percent), "%"));
    }
  }
}

void WindowSession::ClearFigures() {
  // Called when a new task is shown and when a download starts, so speed and bar never carry over
  // from another task.
  std::lock_guard lock(figuresLock_);
  speed_.Clear();
  barTask_ = nullptr;
  barPercent_ = 0;
}

void WindowSession::ShowIdleStatus() {
  window_.SetPartText(kMainStatusBar, 1, kFirstStatusText);
  ShowVersion();
}

void WindowSession::ShowVersion() {
  // The bar is removed before the version text takes the part.
  window_.SetPartProgress(kMainStatusBar, 2, std::nullopt);
  window_.SetPartText(kMainStatusBar, 2, VersionText());
}

void WindowSession::EnqueueClipboard() {
  session_->EnqueueLines(window_.ClipboardText());
}

void WindowSession::EnqueueText(std::string_view text) {
  session_->EnqueueLines(text);
}

void WindowSession::ImportFile(std::string_view path) {
  const Bytes bytes = ReadWholeFile(path);
  // An empty file and an unreadable file are treated the same: only a log line.
  if (bytes.empty()) {
    LogLine(ConcatText("文件为空或无法读取：", path));
    return;
  }
  const std::string text =
      ImportedText(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  // A saved playlist is a task of its own, named after the file, not a list of addresses:
  // its segment lines would each become a task.
  if (StartsWithIgnoringCase(Trim(text), "#EXTM3U")) {
    const QFileInfo file(ToQString(path));
    const std::string name = FromQString(file.completeBaseName());
    Show(session_->Enqueue(
        IsTaskName(name) ? name : std::string(),
        FromQString(QUrl::fromLocalFile(file.absoluteFilePath()).toString(QUrl::FullyEncoded))));
    return;
  }
  session_->EnqueueLines(text);
}

void WindowSession::Receive(const std::string& text) {
  // A file the desktop passed comes as its path; anything else is lines of addresses.
  if (text.starts_with('/')) {
    ImportFile(text);
  } else {
    EnqueueText(text);
  }
}

void WindowSession::RemoveQueued(int row) {
  // A negative row means no selection and is ignored.
  if (row >= 0) {
    Show(session_->RemoveQueued(static_cast<std::size_t>(row)));
  }
}

void WindowSession::MoveQueuedUp(int row) {
  if (row >= 0) {
    Show(session_->MoveQueuedUp(static_cast<std::size_t>(row)));
  }
}

void WindowSession::MoveQueuedDown(int row) {
  if (row >= 0) {
    Show(session_->MoveQueuedDown(static_cast<std::size_t>(row)));
  }
}

void WindowSession::RetryQueued(int row) {
  if (row >= 0) {
    Show(session_->RetryQueued(static_cast<std::size_t>(row)));
  }
}

void WindowSession::OpenQueuedFolder(int row) {
  if (row < 0) {
    return;
  }
  const std::optional<std::string> folder = session_->QueuedFolder(static_cast<std::size_t>(row));
  // nullopt means there is nothing to open and is ignored silently; an empty string means no
  // folder has been chosen yet.
  if (!folder) {
    return;
  }
  if (folder->empty()) {
    LogLine("请先选择下载目录。");
    return;
  }
  Open(*folder);
}

void WindowSession::OpenQueuedVideo(int row) {
  const DownloadQueue queue = session_->Queue();
  // The index is checked against a snapshot of the queue taken just above.
  if (row < 0 || static_cast<std::size_t>(row) >= queue.Size()) {
    return;
  }
  const QueueEntry& entry = queue.Entries()[static_cast<std::size_t>(row)];
  // Only a finished entry's result holds a video path; a failed entry's result holds its reason.
  if (entry.state != QueueState::kDone) {
    LogLine(ConcatText("任务尚未完成：", entry.name));
    return;
  }
  Open(entry.result);
}

void WindowSession::Open(const std::string& path) {
  // A path that no longer exists gets a log line instead of a desktop call.
  if (!PathExists(path)) {
    LogLine(ConcatText("无法打开：", path, "（文件或目录已不存在）"));
    return;
  }
  window_.OpenWithDesktop(path);
}

void WindowSession::OpenFailed(const std::string& target) {
  LogLine(ConcatText("无法打开：", target, "（系统没有可以打开它的程序）"));
}

void WindowSession::LogLine(const std::string& line) {
  // logLock_ serialises log appends coming from different threads.
  AppendLog(window_, logLock_, line);
}

void WindowSession::CurrentTaskChanged(const std::shared_ptr<Task>& task, bool emptyLog) {
  // shown_ is only ever compared with other task addresses, never dereferenced here.
  shown_ = task.get();
  // The download list is always emptied; the log is emptied only when asked.
  window_.DeleteAllRows(kDownloadList);
  if (emptyLog) {
    window_.SetText(kLogBox, "");
  }
  // A new address starts from clean figures, not the last download's.
  ClearFigures();
  ShowIdleStatus();
}

void WindowSession::TaskListed(const Task& task) {
  EntriesAdded(task, 0);
}

void WindowSession::EntriesAdded(const Task& task, std::size_t first) {
  if (shown_ != &task) {
    return;
  }
  // Appends rows for entries first through the end, numbered from 1. Example: first 3 with 5
  // entries adds "4" and "5". Status part 1 then shows the total row count.
  const std::size_t end = task.EntryCount();
  for (std::size_t i = first; i < end; ++i) {
    const int row = window_.InsertRow(kDownloadList, {}, std::to_string(i + 1));
    window_.SetCellText(kDownloadList, row, kFileNameColumn, task.entries[i].fileName);
  }
  window_.SetPartText(
      kMainStatusBar, 1,
      ConcatText("总任务数：", std::to_string(window_.RowCount(kDownloadList)), "个"));
}

bool WindowSession::RecordLive() {
  return window_.Confirm({.text = "这是直播流，是否录制？", .title = "直播"});
}

void WindowSession::EntryChanged(const Task& task, std::size_t index) {
  if (shown_ != &task) {
    return;
  }
  const EntryProgress& progress = task.entries[index].progress;
  // The row index equals the entry index, because the list is emptied and then filled in entry
  // order from 0.
  const int row = static_cast<int>(index);
  const EntryState state = progress.state;
  window_.SetCellText(kDownloadList, row, kStateColumn, EntryStateWord(state));
  window_.SetCellText(kDownloadList, row, kAttemptsColumn,
                      std::to_string(progress.attempts.load()));
  if (state == EntryState::kDone) {
    window_.SetCellText(kDownloadList, row, kSizeColumn, FormatBytes(progress.size));
  } else if (state == EntryState::kDownloading) {
    // The list scrolls to whichever entry has just started downloading.
    window_.EnsureRowVisible(kDownloadList, row);
  }
}

void WindowSession::SetIdleButtons() {
  window_.SetDisabled(kParseButton, false);
  window_.SetDisabled(kStartButton, false);
  window_.SetDisabled(kPauseButton, true);
  window_.SetDisabled(kResumeButton, true);
  // "停止" stays enabled while the queue is still running.
  window_.SetDisabled(kStopButton, !queueRunning_);
  window_.SetDisabled(kClearButton, false);
  window_.SetDisabled(kMergeButton, false);
}

void WindowSession::ShowInFlightRows(const Task& task, std::string_view word) {
  if (shown_ != &task) {
    return;
  }
  for (std::size_t i = 0; i < task.EntryCount(); ++i) {
    // Only entries still mid-download get the new word; finished and failed rows keep theirs.
    if (task.entries[i].progress.state == EntryState::kDownloading) {
      window_.SetCellText(kDownloadList, static_cast<int>(i), kStateColumn, word);
    }
  }
}

void WindowSession::TaskStateChanged(const Task& task) {
  switch (task.State()) {
    case TaskState::kParsing:
    case TaskState::kListed:
      break;
    case TaskState::kDownloading:
      // Speed restarts from zero, and the once-a-second timer starts.
      ClearFigures();
      window_.SetTimerPeriod(kDownloadTimer, kTickMs);
      window_.SetDisabled(kParseButton, true);
      window_.SetDisabled(kStartButton, true);
      window_.SetDisabled(kPauseButton, false);
      window_.SetDisabled(kResumeButton, true);
      window_.SetDisabled(kStopButton, false);
      ShowInFlightRows(task, kStateDownloading);
      break;
    case TaskState::kPaused:
      window_.SetDisabled(kPauseButton, true);
      window_.SetDisabled(kResumeButton, false);
      // An immediate tick shows "已暂停" at once instead of waiting up to a second.
      Tick();
      break;
    case TaskState::kMerging:
      // Nothing may start, clear or merge while the transcoder reads the task folder; "停止"
      // ends the merge.
      for (const std::string_view button :
           {kParseButton, kStartButton, kClearButton, kMergeButton, kPauseButton, kResumeButton}) {
        window_.SetDisabled(button, true);
      }
      window_.SetDisabled(kStopButton, false);
      break;
    case TaskState::kDone:
    case TaskState::kFailed:
    case TaskState::kStopped:
    case TaskState::kMerged:
    case TaskState::kMergeFailed:
      // The counts are brought up to date; the bar gives way to the version.
      if (window_.TimerPeriod(kDownloadTimer) != 0) {
        window_.SetTimerPeriod(kDownloadTimer, 0);
        Tick();
      }
      ShowVersion();
      if (task.State() == TaskState::kStopped) {
        ShowInFlightRows(task, kStateStopped);
      }
      SetIdleButtons();
      break;
  }
}

void WindowSession::TaskFailed(const std::string& name, const std::string& reason) {
  // The row is added before the caption is rebuilt, so the count includes this failure. Example:
  // "失败任务(2)" with 3 rows becomes "失败任务(3)".
  const int row = window_.InsertRow(kFailedList);
  // One count in the caption, however many failures came before.
  window_.SetTabCaption(
      kListTabs, kFailedTab,
      ConcatText(CaptionWithoutCount(window_.GetTabCaption(kListTabs, kFailedTab)), "(",
                 std::to_string(window_.RowCount(kFailedList)), ")"));
  window_.SetCellText(kFailedList, row, kFailedIndexColumn, std::to_string(row + 1));
  window_.SetCellText(kFailedList, row, kFailedNameColumn, name);
  window_.SetCellText(kFailedList, row, kFailedStateColumn, reason);
}

void WindowSession::ShowRow(const DownloadQueue& queue, std::size_t index) {
  const QueueEntry& entry = queue.Entries()[index];
  const int row = static_cast<int>(index);
  window_.SetCellText(kQueueList, row, kQueueNameColumn, entry.name);
  window_.SetCellText(kQueueList, row, kQueueAddressColumn, entry.address);
  window_.SetCellText(kQueueList, row, kQueueStateColumn, QueueStateText(entry));
  // The result cell is filled only for done or failed entries, so a retried entry loses its old
  // result.
  const bool ended = entry.state == QueueState::kDone || entry.state == QueueState::kFailed;
  window_.SetCellText(kQueueList, row, kQueueResultColumn, ended ? entry.result : "");
}

void WindowSession::QueueChanged(const DownloadQueue& queue, std::optional<std::size_t> row,
                                 bool running) {
  // An existing row is updated on its own; no row, or a row past the list's end, rebuilds the
  // whole list from the queue.
  if (row && static_cast<int>(*row) < window_.RowCount(kQueueList)) {
    ShowRow(queue, *row);
  } else {
    window_.DeleteAllRows(kQueueList);
    for (std::size_t i = 0; i < queue.Size(); ++i) {
      window_.InsertRow(kQueueList, {}, std::to_string(i + 1));
      ShowRow(queue, i);
    }
  }
  // "停止" stays at hand between the queue's downloads too, while a playlist is read.
  if (queueRunning_.exchange(running) != running) {
    window_.SetDisabled(kStopButton, !running && window_.IsDisabled(kPauseButton) &&
                                         window_.IsDisabled(kResumeButton));
  }
}

void WindowSession::OpenFolder(const std::string& folder) {
  window_.OpenWithDesktop(folder);
}

void WindowSession::Refused(const Answer& answer) {
  // Log refusals are written at once; any other refusal becomes a message shown later, because
  // this runs on the session's thread.
  if (answer.shown == RefusalShown::kLog) {
    LogLine(answer.reason);
    return;
  }
  // The session's thread must not wait for the user.
  window_.ShowMessageLater({.text = answer.reason,
                            .title = answer.title,
                            .owner = answer.shown == RefusalShown::kMessage
                                         ? MessageOwner::kMainWindow
                                         : MessageOwner::kNone});
}

std::size_t WindowSession::ChooseVariant(const MasterPlaylist& master, std::size_t preselected) {
  // Rows best first; each row stands for the variant at its place in that order.
  const std::vector<std::size_t> order = VariantsBestFirst(master);
  ChoiceList list;
  list.title = "选择视频流";
  list.columns = {"分辨率", "带宽", "帧率", "编码"};
  for (const std::size_t index : order) {
    VariantCells cells = CellsOf(master.variants[index]);
    list.rows.push_back({std::move(cells.resolution), std::move(cells.bandwidth),
                         std::move(cells.frameRate), std::move(cells.codecs)});
    // The preselected row is set only when the preselected index appears in the order.
    if (index == preselected) {
      list.preselected = static_cast<int>(list.rows.size() - 1);
    }
  }
  const int chosen = window_.ChooseRow(list);
  // A cancelled choice (negative) or an out-of-range row returns the preselected variant
  // unchanged.
  return chosen < 0 || static_cast<std::size_t>(chosen) >= order.size()
             ? preselected
             : order[static_cast<std::size_t>(chosen)];
}

}  // namespace vantrel
