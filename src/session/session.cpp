#include "session/session.h"

#include <algorithm>
#include <cstdio>
#include <future>

#include "base/byte_units.h"
#include "base/files.h"
#include "base/folders.h"
#include "base/naming.h"
#include "base/time_format.h"
#include "download/live_recording.h"
#include "download/now_milliseconds.h"
#include "download/task_folder.h"
#include "download/transfer_meter.h"
#include "merge/subtitle_tracks.h"
#include "merge/transcode.h"
#include "net/curl_command.h"
#include "net/proxy.h"
#include "playlist/resolve_playlist.h"
#include "playlist/segment_file_name.h"
#include "playlist/url.h"
#include "queue/queue_file.h"

namespace vantrel {
namespace {

constexpr std::size_t kLongestTitleName = 120;

Answer Refusal(const char* reason, RefusalShown shown = RefusalShown::kLog,
               const char* title = "") {
  return {.ok = false, .reason = reason, .shown = shown, .title = title};
}

Answer Refusal(std::string reason) {
  return {.ok = false, .reason = std::move(reason)};
}

// An error status, with what usually cures a refusal: the page's headers. No address, since a
// query may hold a token.
std::string RefusedRequestLine(int status) {
  std::string line = ConcatText("服务器返回 HTTP ", std::to_string(status));
  if (status == 401 || status == 403) {
    line += "，可能需要网页的 Referer、Cookie 等请求头（可粘贴浏览器“复制为 cURL”的命令）";
  }
  return line;
}

// A local playlist file's text, as a fetch would bring it: over the cap, unreadable or empty,
// a reason.
PlaylistAnswer LocalPlaylist(std::string_view url) {
  PlaylistAnswer answer;
  const std::string path = LocalPlaylistPath(url);
  CappedFile file = ReadFileUpTo(path, kMaxPlaylistBytes);
  switch (file.outcome) {
    case CappedFile::Outcome::kRead:
      answer.body = std::move(file.bytes);
      break;
    case CappedFile::Outcome::kUnreadable:
      answer.whyEmpty = LocalFileUnreadable(path);
      break;
    case CappedFile::Outcome::kTooLarge:
      answer.failure = std::string(kPlaylistTooLarge);
      break;
  }
  return answer;
}

// One playlist fetch of the task; `refusal` receives what ends the parse with a reason of its
// own (an error status, a certificate that fails its check, an answer over the cap).
PlaylistAnswer FetchPlaylist(const Task& task, std::string_view url,
                             const std::atomic<bool>& closing, const LogFunction& log,
                             std::string& refusal) {
  PlaylistAnswer answer;
  if (closing) {
    return answer;
  }
  // A playlist file handed over from this machine; only the address the task was given may
  // be one, never an address a playlist names.
  if (url == task.sourceUrl && IsLocalPlaylistAddress(url)) {
    return LocalPlaylist(url);
  }
  net::Request request = RequestFor(task, url);
  request.maxBodyBytes = kMaxPlaylistBytes;
  request.stop = [&closing] { return closing.load(); };
  net::Response response = net::Fetch(request);
  answer.address = response.finalUrl;
  if (response.error == net::FetchError::kCertificate) {
    answer.failure = response.reason;
  } else if (response.error == net::FetchError::kTooLarge) {
    answer.failure = std::string(kPlaylistTooLarge);
  } else if (response.complete()) {
    answer.body = std::move(response.body);
    if (const net::HeaderField* type = response.fields.Find("Content-Type")) {
      answer.contentType = type->value;
    }
  } else {
    answer.whyEmpty = std::move(response.reason);
  }
  if (!answer.failure.empty()) {
    refusal = answer.failure;
  } else if (response.status >= 400) {
    refusal = RefusedRequestLine(response.status);
    log(refusal);
  }
  return answer;
}

// "已读取请求头 3 个：Referer, Cookie, User-Agent": the names of a task's own header fields, never
// their values.
std::string HeadersReadLine(const net::HeaderFields& headers) {
  return ConcatText("已读取请求头 ", std::to_string(headers.size()), " 个：",
                    net::FieldNames(headers));
}

// The end-of-download line: what this run fetched, in how long, at what mean speed.
std::string ArrivalSummary(const Task& task) {
  const std::int64_t fetched = task.bytesStored - task.bytesKept;
  const double seconds = std::max(NowSeconds() - task.startedAt, 0.001);
  return ConcatText("共下载 ", FormatBytes(fetched), "，用时 ", FormatClock(seconds), "，平均速度 ",
                    FormatSpeed(static_cast<double>(fetched) / seconds));
}

// The name the settings give a task: the clock's fourteen digits, or the name asked for
// without its blanks (the ASCII and the ideographic space), which have no place in it.
std::string SettingsName(const Settings& settings) {
  return settings.automaticName ? TimestampName()
                                : ReplaceAll(ReplaceAll(settings.name, " ", ""), "\u3000", "");
}

// A playlist's title as a task name: one folder inside the download folder ("/" and control
// bytes become "_"), at most 120 bytes; "" when nothing is left of it.
std::string TitleName(std::string_view title) {
  std::string name(Utf8Prefix(Trim(title), kLongestTitleName));
  for (char& c : name) {
    if (c == '/' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
      c = '_';
    }
  }
  return IsTaskName(name) ? name : std::string();
}

TaskSettings QueueSettingsOf(const Settings& settings) {
  const std::string_view folder = Trim(settings.folder);
  return {.folder = folder.empty() ? std::string() : WithTrailingSlash(folder),
          .threads = settings.threads,
          .attempts = settings.attempts,
          .merge = settings.merge,
          .deletePieces = settings.deletePieces,
          .openFolder = settings.openFolder};
}

}  // namespace

// What runs for a task: its parse, its download or its merge, one at a time, with the settings
// it started with. The download's observer: workers' reports go on to the session's observer,
// and its end comes back to the session's thread as an event.
struct Session::Running final : DownloadObserver {
  Running(Session& owner, std::shared_ptr<Task> runningTask, Settings startSettings)
      : session(owner),
        id(++owner.runs_),
        task(std::move(runningTask)),
        settings(std::move(startSettings)) {}
  ~Running() override {
    closing = true;
    recorder.reset();
    if (download) {
      download->Stop();
    }
  }

  void EntryChanged(const Task& changed, std::size_t index) override {
    session.observer_.EntryChanged(changed, index);
    // The queue list shows its running task's percentage; no other download needs the event.
    if (showsQueueProgress && changed.entries[index].progress.state == EntryState::kDone) {
      session.Post([&owner = session, run = id] { owner.ShowQueuedProgress(run); });
    }
  }
  void BytesArrived(const Task&, std::int64_t) override {}
  void LogLine(const std::string& line) override { session.observer_.LogLine(line); }
  void Finished(Task&, const DownloadResult& result) override {
    session.Post([&owner = session, run = id, result] { owner.DownloadEnded(run, result); });
  }

  Session& session;
  // Events name the run they are about: one that comes after its run ended finds another.
  const std::uint64_t id;
  std::shared_ptr<Task> task;
  Settings settings;
  std::atomic<bool> closing{false};  // a parse or a merge gives up
  std::unique_ptr<Download> download;
  std::unique_ptr<LiveRecorder> recorder;  // a live playlist's reloads, while it is recorded
  bool showsQueueProgress = false;         // the queue's task: set before the download starts
  std::jthread thread;                     // a parse's or a merge's
};

Session::Session(SessionObserver& observer, SettingsSource settings, std::string queuePath)
    : observer_(observer),
      settingsNow_(std::move(settings)),
      queuePath_(std::move(queuePath)),
      thread_([this](std::stop_token stop) { Loop(stop); }) {
  // Before any command can be posted, so every reader sees it.
  sessionThread_ = thread_.get_id();
}

Session::~Session() {
  Call([this] {
    if (running_ && running_->download) {
      EndDownload(FolderAfterStop::kKeep);
    }
    running_.reset();  // a parse or a merge is told to give up and waited for
    return Answer{};
  });
  thread_.request_stop();
  // Taken under the loop's mutex, so the loop cannot miss the stop between its check and its
  // wait.
  Post([] {});
}

void Session::Loop(std::stop_token stop) {
  std::unique_lock lock(mutex_);
  while (!stop.stop_requested()) {
    if (events_.empty()) {
      changed_.wait(lock);
      continue;
    }
    std::function<void()> event = std::move(events_.front());
    events_.pop_front();
    lock.unlock();
    event();
    event = nullptr;
    const bool idle = !running_ && !queueRunning_;
    lock.lock();
    idle_ = idle && events_.empty();
    changed_.notify_all();
  }
}

void Session::Post(std::function<void()> event) {
  {
    std::lock_guard lock(mutex_);
    events_.push_back(std::move(event));
    idle_ = false;
  }
  changed_.notify_all();
}

Answer Session::Call(const std::function<Answer()>& command) {
  if (std::this_thread::get_id() == sessionThread_) {
    return command();
  }
  std::promise<Answer> answer;
  Post([&answer, &command] { answer.set_value(command()); });
  return answer.get_future().get();
}

void Session::WaitUntilIdle() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return idle_; });
}

bool Session::WaitUntilIdleFor(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit, [this] { return idle_; });
}

bool Session::Idle() {
  std::lock_guard lock(mutex_);
  return idle_;
}

void Session::SetState(Task& task, TaskState state) {
  task.SetState(state);
  observer_.TaskStateChanged(task);
}

void Session::Fail(Task& task, std::string reason) {
  task.failureReason = std::move(reason);
  task.folderLock.reset();
  SetState(task, TaskState::kFailed);
  if (!task.taskName.empty()) {
    observer_.TaskFailed(task.taskName, task.failureReason);
  }
}

bool Session::CurrentBusy() const {
  if (running_) {
    return true;
  }
  const TaskState state = current_ ? current_->State() : TaskState::kListed;
  return state == TaskState::kParsing || IsDownloading(state) || state == TaskState::kMerging;
}

// "添加" and the parse.

Answer Session::Add(std::string_view addressOrCommand) {
  const std::string text(addressOrCommand);
  return Call([this, &text] { return AddNow(text); });
}

Answer Session::AddNow(std::string_view text) {
  AddressReading reading = ReadGivenAddress(text);
  if (!reading.given) {
    return Refusal(reading.error);
  }
  // While something else runs, a typed address waits in the queue.
  const TaskState state = current_ ? current_->State() : TaskState::kListed;
  if (queueRunning_ || activeId_ || IsDownloading(state) || state == TaskState::kMerging) {
    return EnqueueGivenNow({}, std::move(*reading.given), {});
  }
  const bool fromCommand = !reading.given->headers.empty();
  const std::string address = reading.given->address;
  Answer answer = ParseNow(std::move(*reading.given), settingsNow_(), nullptr);
  if (answer.ok && fromCommand) {
    answer.address = address;
  }
  return answer;
}

Answer Session::ParseNow(GivenAddress given, const Settings& settings, const QueueEntry* queued) {
  if (running_ && current_ && current_->State() == TaskState::kParsing) {
    return Refusal("正在解析地址，请稍候。");
  }
  const TaskState state = current_ ? current_->State() : TaskState::kListed;
  if (IsDownloading(state)) {
    return Refusal("文件正在下载，请等待下载完成或先停止。");
  }
  if (state == TaskState::kMerging) {
    return Refusal("正在合并视频，请稍候。");
  }
  auto task = std::make_shared<Task>(std::move(given.address));
  task->requestHeaders = std::move(given.headers);
  task->connection = settings.connection;
  if (queued) {
    task->givenName = queued->name;
    task->automaticName = queued->automaticName;
  }
  current_ = task;
  observer_.CurrentTaskChanged(task, queued == nullptr);
  if (!task->requestHeaders.empty()) {
    Log(HeadersReadLine(task->requestHeaders));
  }
  // A proxy that cannot be used fails every request the same way: the task fails once, with
  // the proxy shown without its password.
  if (const std::optional<std::string> problem = net::CheckProxy(task->connection.proxy)) {
    task->failureReason = *problem;
    SetState(*task, TaskState::kFailed);
    Log(task->failureReason);
    return {};
  }
  running_ = std::make_unique<Running>(*this, task, settings);
  Running& run = *running_;
  // Nothing may wait for the user when the download is to start by itself.
  const bool mayAsk = queued == nullptr && !settings.autoDownload;
  try {
    run.thread = std::jthread([this, &run, mayAsk] {
      Task& parsed = *run.task;
      std::string lastLine;
      const LogFunction log = [this, &lastLine](std::string_view line) {
        lastLine = line;
        observer_.LogLine(std::string(line));
      };
      // A refused request says more than the reading's last line ("地址无效") about why it
      // failed.
      std::string refusal;
      const FetchFunction fetch = [&run, &log, &refusal](std::string_view url) {
        return FetchPlaylist(*run.task, url, run.closing, log, refusal);
      };
      VariantChooser choose;
      LiveQuestion askLive;
      if (mayAsk) {
        choose = [this](const MasterPlaylist& master, std::size_t preselected) {
          return observer_.ChooseVariant(master, preselected);
        };
        askLive = [this] { return observer_.RecordLive(); };
      }
      ResolvedPlaylist resolved =
          ResolvePlaylist(parsed.sourceUrl, run.settings.parseRetries, fetch, log, choose,
                          run.settings.streams, askLive);
      if (resolved.result == -1) {
        const std::string failure = !refusal.empty()            ? refusal
                                    : !resolved.failure.empty() ? resolved.failure
                                    : lastLine.empty()          ? "解析失败"
                                                                : lastLine;
        Post([this, id = run.id, failure] { ParseEnded(id, false, failure); });
        return;
      }
      parsed.playlistUrl = resolved.playlistUrl;
      parsed.title = resolved.title;
      parsed.live = resolved.live;
      if (resolved.live) {
        StartOfRecording(resolved, run.settings.streams);
        log(ConcatText("这是直播流，将从第 ", std::to_string(FirstSequence(resolved)),
                       " 段开始录制"));
      }
      const DownloadPlan plan = PlanDownload(MediaSources(resolved));
      parsed.SetEntries(plan, LocalEntryNames(plan.entries));
      Post([this, id = run.id] { ParseEnded(id, true, {}); });
    });
  } catch (const std::system_error&) {
    running_.reset();
    task->failureReason = "解析失败";
    SetState(*task, TaskState::kFailed);
    Log(task->failureReason);
  }
  return {};
}

void Session::ParseEnded(std::uint64_t run, bool listed, std::string failure) {
  if (!running_ || running_->id != run) {
    return;
  }
  const std::unique_ptr<Running> ended = std::move(running_);
  ended->thread.join();
  const std::shared_ptr<Task> task = ended->task;
  if (!listed) {
    task->failureReason = std::move(failure);
    SetState(*task, TaskState::kFailed);
  } else {
    SetState(*task, TaskState::kListed);
    observer_.TaskListed(*task);
    if (task->givenName.empty() && ended->settings.autoDownload && current_ == task) {
      const Answer answer = StartNow(task, ended->settings);
      if (!answer.ok) {
        observer_.Refused(answer);
      }
    }
  }
  AdvanceQueue();
}

// The download.

Answer Session::Start() {
  return Call([this] { return StartNow(current_, settingsNow_()); });
}

Answer Session::StartNow(const std::shared_ptr<Task>& task, const Settings& settings) {
  const TaskState from = task ? task->State() : TaskState::kParsing;
  if (from == TaskState::kParsing || task->EntryCount() < 2) {
    return Refusal("请先对地址进行解析。", RefusalShown::kMessage, "提示：");
  }
  if (IsDownloading(from)) {
    return Refusal("文件正在下载，请勿重复开始。");
  }
  if (from == TaskState::kMerging) {
    return Refusal("正在合并视频，请稍候。");
  }
  // Its video is made: another start would fetch it all again under a new name.
  if (from == TaskState::kMerged) {
    return Refusal(ConcatText("视频已保存：", VideoPath(*task), "。要再次下载，请重新添加地址。"));
  }
  // An empty folder box would put the task folder at the root of the file system.
  const std::string folder(Trim(settings.folder));
  if (folder.empty()) {
    return Refusal("请先双击下载目录框，选择保存的目录。", RefusalShown::kMessage, "提示：");
  }
  std::string taskName = task->givenName.empty() ? SettingsName(settings) : task->givenName;
  // Only a name the user did not give may lead to an unfinished folder of another name.
  bool automaticName = task->givenName.empty() ? settings.automaticName : task->automaticName;
  // No name asked for: the playlist's title, else the clock's, rather than a question.
  if (taskName.empty()) {
    taskName = TitleName(task->title);
    if (taskName.empty()) {
      taskName = TimestampName();
      automaticName = true;
    }
    Log(ConcatText("未填写文件名称，使用 ", taskName));
  }
  // The task folder must be one folder inside the download folder.
  if (taskName.find('/') != std::string::npos || taskName == "." || taskName == "..") {
    return Refusal("文件名称不能含有“/”，也不能是“.”或“..”。", RefusalShown::kStandaloneMessage,
                   "提示");
  }
  task->folder = WithTrailingSlash(folder);
  const TaskFolderChoice choice = ChooseTaskFolder(
      task->folder, taskName, *task, automaticName ? OtherFolders::kSearch : OtherFolders::kIgnore);
  task->taskName = choice.name;
  task->ResetProgress();
  task->startedAt = NowSeconds();
  if (choice.merged) {
    // This very task made that video already: nothing to fetch or merge again.
    Log(ConcatText("视频文件已存在：", VideoPath(*task)));
    SetState(*task, TaskState::kMerged);
    AdvanceQueue();
    return {};
  }
  const std::string taskFolder = TaskFolder(*task);
  EnsureDirectory(taskFolder);
  FolderLock::Attempt lock = LockTaskFolder(*task);
  task->folderLock = std::move(lock.lock);
  // Without a lock file (a folder that cannot be made), the first write says why.
  if (lock.heldElsewhere) {
    // Another run of the program downloads into it: its folder is left as it is.
    Log(ConcatText("任务目录正被另一个下载使用：", taskFolder));
    Fail(*task, ConcatText("任务目录正被另一个下载使用：", taskFolder));
    AdvanceQueue();
    return {};
  }
  if (choice.resumed) {
    std::int64_t kept = 0;
    for (const auto& [index, piece] : choice.kept) {
      kept += piece.size;
    }
    Log(ConcatText("继续未完成的下载：", choice.name, "，已保留 ",
                   std::to_string(choice.kept.size()), " 个文件（", FormatBytes(kept), "）"));
  } else if (choice.name != taskName) {
    Log(ConcatText("下载目录中已有 ", taskName, "，改用 ", choice.name));
  }
  if (!WriteManifest(*task, choice.kept)) {
    Log("任务清单无法写入，中断后将无法继续下载");
  }
  // What a merge killed on an earlier run left behind.
  std::remove(TemporaryVideoPath(VideoPath(*task)).c_str());

  auto run = std::make_unique<Running>(*this, task, settings);
  run->download = std::make_unique<Download>(
      *task,
      DownloadSettings{.threads = settings.threads,
                       .attempts = settings.attempts,
                       .entries = task->live ? DownloadSettings::Entries::kLive
                                             : DownloadSettings::Entries::kFixed},
      *run);
  run->showsQueueProgress = task == activeTask_;
  Running& started = *run;
  running_ = std::move(run);
  SetState(*task, TaskState::kDownloading);
  if (!started.download->Start(choice.kept)) {
    running_.reset();
    task->folderLock.reset();
    SetState(*task, from);
    Log("下载线程启动失败");
    return {};
  }
  task->bytesKept = task->bytesStored;
  for (const auto& [index, piece] : choice.kept) {
    observer_.EntryChanged(*task, index);
  }
  if (task->live) {
    StartRecorder(started);
  }
  return {};
}

void Session::StartRecorder(Running& run) {
  const std::shared_ptr<Task> task = run.task;
  LiveRecordingSetup setup{
      .fetch =
          [task, &run, this](std::string_view url) {
            std::string refusal;
            return FetchPlaylist(
                *task, url, run.closing, [](std::string_view) {}, refusal);
          },
      .log = [this](std::string_view line) { observer_.LogLine(std::string(line)); },
      .added = [task, this](std::size_t first) { observer_.EntriesAdded(*task, first); },
      .limitSeconds = run.settings.streams.liveSeconds};
  run.recorder = std::make_unique<LiveRecorder>(*task, *run.download, std::move(setup));
  Log(run.settings.streams.liveSeconds > 0
          ? ConcatText("开始录制直播，录制 ", FormatClock(run.settings.streams.liveSeconds))
          : std::string("开始录制直播，直到直播结束或按“停止”"));
  if (!run.recorder->Start()) {
    Log("直播录制线程启动失败，只下载当前列出的分段");
    run.download->Close();
  }
}

void Session::DownloadEnded(std::uint64_t run, DownloadResult result) {
  if (!running_ || running_->id != run || !IsDownloading(running_->task->State())) {
    return;  // stopped meanwhile
  }
  const std::unique_ptr<Running> ended = std::move(running_);
  ended->closing = true;
  ended->recorder.reset();
  ended->download->Stop();
  const std::shared_ptr<Task> task = ended->task;
  // A write or a check that stopped a recording leaves what arrived worth a video.
  if (task->live && result.end == DownloadEnd::kInterrupted) {
    Log(ConcatText("录制中断：", result.reason, "，合并已录制的部分"));
    result.end = DownloadEnd::kStored;
  }
  if (task->live && result.end == DownloadEnd::kStored) {
    // The manifest lists what the recording appended, so the folder says what it holds.
    WriteManifest(*task, StoredEntries(*task));
    if (RecordedSeconds(*task) <= 0) {
      Fail(*task, "直播没有录制到任何分段");
      AdvanceQueue();
      return;
    }
  }
  switch (result.end) {
    case DownloadEnd::kFailed:
      // An entry out of attempts: what the folder holds is no download.
      Fail(*task, result.reason);
      RemoveDirectoryTree(TaskFolder(*task));
      break;
    case DownloadEnd::kInterrupted:
      Fail(*task, result.reason);
      break;
    case DownloadEnd::kStored:
      // A task folder removed under the download holds nothing to merge.
      if (!IsDirectory(TaskFolder(*task))) {
        Fail(*task, "下载目录已被删除");
        break;
      }
      PrepareLocalPlaylist(*task);
      SetState(*task, TaskState::kDone);
      Log("文件全部下载完成");
      Log(ArrivalSummary(*task));
      if (ended->settings.merge) {
        MergeNow(task, ended->settings);
      } else {
        task->folderLock.reset();
      }
      break;
  }
  AdvanceQueue();
}

Answer Session::Pause() {
  return Call([this] {
    if (!running_ || !running_->download || current_->State() != TaskState::kDownloading) {
      return NotDownloading();
    }
    // The stream goes on meanwhile: what a pause held back would have left the server.
    if (running_->recorder) {
      return Refusal("直播录制不能暂停，按“停止”结束录制并合并已录制的部分。");
    }
    running_->download->Pause();
    SetState(*current_, TaskState::kPaused);
    Log("下载已暂停：正在传输的文件完成后不再开始新的文件");
    return Answer{};
  });
}

Answer Session::Resume() {
  return Call([this] {
    if (!running_ || !running_->download || current_->State() != TaskState::kPaused) {
      return NotDownloading();
    }
    running_->download->Resume();
    SetState(*current_, TaskState::kDownloading);
    Log("下载已恢复");
    return Answer{};
  });
}

Answer Session::NotDownloading() const {
  if (current_ && current_->State() == TaskState::kMerging) {
    return Refusal("正在合并视频，请稍候。");
  }
  return Refusal("没有正在下载的任务。");
}

Answer Session::Stop() {
  return Call([this] { return StopNow(); });
}

Answer Session::StopNow() {
  if (running_ && running_->recorder && IsDownloading(running_->task->State())) {
    // A live recording ends with what arrived; the queue stops after it.
    if (queueRunning_ && queue_.NextWaiting()) {
      Log(std::string(kQueueStoppedLine));
    }
    queueRunning_ = false;
    EndRecording();
    return {};
  }
  if (queueRunning_ || activeId_) {
    if (queueRunning_) {
      queueRunning_ = false;
      Log(std::string(kQueueStoppedLine));
    }
    // What the queue's task stored stays for "全部开始" to continue from; a parse goes on to
    // its end and its task then waits again.
    if (running_ && running_->task == activeTask_ &&
        running_->task->State() != TaskState::kParsing) {
      StopRunning(FolderAfterStop::kKeep);
    }
    AdvanceQueue();
    return {};
  }
  if (!running_ || running_->task->State() == TaskState::kParsing) {
    return NotDownloading();
  }
  const bool downloading = running_->download != nullptr;
  const std::string folder = TaskFolder(*running_->task);
  StopRunning(FolderAfterStop::kKeep);
  if (downloading) {
    Log(ConcatText("下载已停止，已下载的文件保留在：", folder));
  }
  return {};
}

void Session::StopRunning(FolderAfterStop folder) {
  if (!running_) {
    return;
  }
  if (running_->download) {
    EndDownload(folder);
  } else {
    // A merge's transcoder is ended at once and the merge reports itself stopped; a parse
    // gives up its remaining requests.
    running_->closing = true;
  }
}

void Session::EndDownload(FolderAfterStop folder) {
  const std::unique_ptr<Running> ended = std::move(running_);
  ended->closing = true;
  ended->recorder.reset();
  ended->download->Stop();
  Task& task = *ended->task;
  if (task.live) {
    WriteManifest(task, StoredEntries(task));
  }
  if (folder == FolderAfterStop::kRemove) {
    RemoveDirectoryTree(TaskFolder(task));
  }
  task.folderLock.reset();
  SetState(task, TaskState::kStopped);
}

void Session::EndRecording() {
  Log(ConcatText("录制已停止：已录制 ", FormatClock(RecordedSeconds(*running_->task))));
  DownloadEnded(running_->id, {});
}

// The merge.

Answer Session::Merge() {
  return Call([this] { return MergeNow(current_, settingsNow_()); });
}

Answer Session::MergeNow(const std::shared_ptr<Task>& task, const Settings& settings) {
  const TaskState state = task ? task->State() : TaskState::kListed;
  if (state == TaskState::kMerging) {
    return Refusal("正在合并视频，请稍候。", RefusalShown::kMessage, "提示：");
  }
  if (IsDownloading(state) || (running_ && running_->download)) {
    return Refusal("文件正在下载，请等待下载完成后再合并。", RefusalShown::kMessage, "提示：");
  }
  // A stopped merge left every piece: the entries are read only once the parse is over.
  const bool allStored = state == TaskState::kStopped && task->EntryCount() > 0 &&
                         task->entriesStored == static_cast<int>(task->EntryCount());
  if (state != TaskState::kDone && state != TaskState::kMergeFailed && !allStored) {
    return Refusal("没有已下载完成的任务可以合并。", RefusalShown::kMessage, "提示：");
  }
  const std::string taskFolder = TaskFolder(*task);
  if (!task->folderLock) {
    FolderLock::Attempt lock = LockTaskFolder(*task);
    task->folderLock = std::move(lock.lock);
    if (lock.heldElsewhere) {
      return {.ok = false,
              .reason = ConcatText("任务目录正被另一个下载使用：", taskFolder),
              .shown = RefusalShown::kMessage,
              .title = "提示："};
    }
  }
  SetState(*task, TaskState::kMerging);
  Log("开始合并文件");
  auto run = std::make_unique<Running>(*this, task, settings);
  Running& merging = *run;
  running_ = std::move(run);
  MergeJob job{.transcoder = TranscoderPath(),
               .taskFolder = taskFolder,
               .playlists = LocalPlaylistNames(*task),
               .subtitles = SubtitleTracks(*task),
               .gaps = task->live ? TimeGaps::kClosed : TimeGaps::kKept,
               .video = VideoPath(*task),
               .playlistSeconds = task->totalSeconds,
               .recordVideo = [task](MergeOutcome outcome) {
                 return outcome == MergeOutcome::kMerged ? RecordMerged(*task)
                                                         : RecordKeptUnchecked(*task);
               }};
  try {
    merging.thread = std::jthread([this, &merging, job]() mutable {
      job.expectedSeconds = VariantMediaSeconds(*merging.task, [&merging] {
                              return merging.closing.load();
                            }).value_or(0);
      const MergeResult result = vantrel::Merge(
          job, [&merging] { return merging.closing.load(); },
          [this](const std::string& line) { observer_.LogLine(line); });
      Post([this, id = merging.id, result] { MergeEnded(id, result); });
    });
  } catch (const std::system_error&) {
    running_.reset();
    task->failureReason = "视频文件合并失败：无法启动合并";
    task->folderLock.reset();
    SetState(*task, TaskState::kMergeFailed);
    Log(task->failureReason);
  }
  return {};
}

void Session::MergeEnded(std::uint64_t run, const MergeResult& result) {
  if (!running_ || running_->id != run) {
    return;
  }
  const std::unique_ptr<Running> ended = std::move(running_);
  ended->thread.join();
  const std::shared_ptr<Task> task = ended->task;
  switch (result.outcome) {
    case MergeOutcome::kMerged:
      task->folderLock.reset();
      if (ended->settings.deletePieces) {
        RemoveDirectoryTree(TaskFolder(*task));
      }
      SetState(*task, TaskState::kMerged);
      Log(ConcatText("视频文件合并完成：", task->taskName, ".mp4"));
      Log(ConcatText("已保存：", VideoPath(*task)));
      if (ended->settings.openFolder) {
        observer_.OpenFolder(task->folder);
      }
      if (task != activeTask_) {
        ListFinished(*task);
      }
      break;
    case MergeOutcome::kCheckFailed:
      // The video stays for the user to judge; the pieces stay for another merge.
      task->folderLock.reset();
      task->failureReason =
          ConcatText("视频检查未通过：", result.reason, "，视频已保留：", VideoPath(*task));
      SetState(*task, TaskState::kMergeFailed);
      Log(task->failureReason);
      break;
    case MergeOutcome::kFailed:
      task->folderLock.reset();
      task->failureReason = ConcatText("视频文件合并失败：", result.reason);
      SetState(*task, TaskState::kMergeFailed);
      Log(task->failureReason);
      break;
    case MergeOutcome::kStopped:
      task->folderLock.reset();
      SetState(*task, TaskState::kStopped);
      Log("视频合并已停止，已下载的文件保留");
      break;
  }
  AdvanceQueue();
}

// "清除任务".

std::shared_ptr<Task> Session::CurrentHoldingData() {
  std::shared_ptr<Task> holding;
  Call([&] {
    if (current_ && !current_->taskName.empty() && HoldsDownloadedData(*current_)) {
      holding = current_;
    }
    return Answer{};
  });
  return holding;
}

Answer Session::Clear(const Task* expected) {
  return Call([this, expected] {
    // The user answered a question about another task, which has meanwhile made way.
    if (expected != nullptr && current_.get() != expected) {
      return Refusal("任务已经改变，未清除。");
    }
    const TaskState state = current_ ? current_->State() : TaskState::kListed;
    if (state == TaskState::kParsing && running_) {
      return Refusal("正在解析地址，请稍候。");
    }
    if (state == TaskState::kMerging) {
      return Refusal("正在合并视频，请稍候。");
    }
    if (running_ && running_->download) {
      EndDownload(FolderAfterStop::kRemove);
    } else if (current_ && !current_->taskName.empty()) {
      // The task's folder goes with it, unless another run of the program uses it now.
      if (!current_->folderLock) {
        current_->folderLock = LockTaskFolder(*current_).lock;
      }
      if (current_->folderLock) {
        RemoveDirectoryTree(TaskFolder(*current_));
        current_->folderLock.reset();
      }
    }
    current_.reset();
    observer_.CurrentTaskChanged(nullptr, true);
    AdvanceQueue();
    return Answer{};
  });
}

// The queue.

void Session::LoadQueue() {
  Call([this] {
    if (queuePath_.empty()) {
      return Answer{};
    }
    LoadedQueue loaded = vantrel::LoadQueue(queuePath_);
    if (loaded.setAsideAs) {
      keepQueueFile_ = !loaded.setAsideAs->empty();
      Log(keepQueueFile_
              ? ConcatText("队列文件已损坏，已改名为 ", *loaded.setAsideAs, "，队列从空开始")
              : ConcatText("队列文件已损坏且无法改名，本次不保存队列：", queuePath_));
    }
    queue_ = std::move(loaded.queue);
    ShowQueue();
    for (const QueueEntry& entry : queue_.Entries()) {
      if (entry.state == QueueState::kFailed) {
        observer_.TaskFailed(entry.name, entry.result);
      }
    }
    return Answer{};
  });
}

Answer Session::StartAll() {
  return Call([this] {
    if (queueRunning_) {
      return Refusal("队列已在运行。");
    }
    if (!queue_.NextWaiting()) {
      return Refusal("队列中没有等待的任务。");
    }
    queueRunning_ = true;
    Log(CurrentBusy() ? "当前任务结束后开始运行队列" : "开始运行队列");
    AdvanceQueue();
    return Answer{};
  });
}

Answer Session::Enqueue(std::string_view name, std::string_view addressOrCommand,
                        const net::HeaderFields& extraHeaders) {
  const std::string given(name);
  const std::string text(addressOrCommand);
  return Call([&] { return EnqueueNow(given, text, extraHeaders); });
}

Answer Session::EnqueueNow(std::string_view name, std::string_view text,
                           const net::HeaderFields& extraHeaders) {
  AddressReading reading = ReadGivenAddress(text);
  if (!reading.given) {
    return Refusal(reading.error);
  }
  return EnqueueGivenNow(name, std::move(*reading.given), extraHeaders);
}

Answer Session::EnqueueGivenNow(std::string_view name, GivenAddress given,
                                const net::HeaderFields& extraHeaders) {
  const std::string address(Trim(given.address));
  if (!IsWebAddress(address) && !IsLocalPlaylistAddress(address)) {
    return Refusal(ConcatText("不是 http(s) 地址，未加入队列：", address));
  }
  const Settings settings = settingsNow_();
  std::string base(name);
  if (base.empty()) {
    base = SettingsName(settings);
  }
  if (base.empty()) {
    base = TimestampName();
  }
  if (!IsTaskName(base)) {
    return Refusal(
        ConcatText("任务名称不能含有“/”或控制字符，也不能是“.”或“..”，未加入队列：", base));
  }
  // Unique in the queue; the download folder is looked at when the task starts, so a rerun of
  // a named task finds its own folder again.
  const std::string unique =
      UniqueTaskName(base, [&](std::string_view candidate) { return queue_.HasName(candidate); });
  QueueEntry& entry = queue_.Add(unique, address);
  entry.headers = net::Overlay(given.headers, extraHeaders);
  entry.automaticName = name.empty() && (settings.automaticName || SettingsName(settings).empty());
  Log(ConcatText("已加入队列：", unique, "  ", address));
  if (!entry.headers.empty()) {
    Log(HeadersReadLine(entry.headers));
  }
  SaveQueue();
  ShowQueue();
  Answer answer;
  if (!given.headers.empty()) {
    answer.address = address;
  }
  return answer;
}

std::size_t Session::EnqueueLines(std::string_view text) {
  const std::string lines(text);
  std::size_t added = 0;
  Call([&] {
    if (net::IsCurlCommand(lines)) {
      const Answer answer = EnqueueNow({}, lines, {});
      if (!answer.ok) {
        Log(answer.reason);
      }
      added = answer.ok ? 1 : 0;
      return Answer{};
    }
    const AddressLines read = ReadAddressLines(lines);
    for (const NamedAddress& named : read.addresses) {
      const Answer answer = EnqueueNow(named.name, named.address, {});
      if (!answer.ok) {
        Log(answer.reason);
      }
      added += answer.ok ? 1 : 0;
    }
    Log(ConcatText("加入队列 ", std::to_string(added), " 个地址，跳过 ",
                   std::to_string(read.skipped + read.addresses.size() - added), " 行"));
    return Answer{};
  });
  return added;
}

Answer Session::RemoveQueued(std::size_t row) {
  return Call([this, row] {
    if (row >= queue_.Size()) {
      return Answer{};
    }
    if (activeId_ && queue_.Entries()[row].id == *activeId_) {
      return Refusal("正在运行的任务不能删除，请先停止。");
    }
    queue_.Remove(row);
    SaveQueue();
    ShowQueue();
    return Answer{};
  });
}

Answer Session::MoveQueuedUp(std::size_t row) {
  return Call([this, row] {
    if (queue_.MoveUp(row)) {
      SaveQueue();
      ShowQueue();
    }
    return Answer{};
  });
}

Answer Session::MoveQueuedDown(std::size_t row) {
  return Call([this, row] {
    if (queue_.MoveDown(row)) {
      SaveQueue();
      ShowQueue();
    }
    return Answer{};
  });
}

Answer Session::RetryQueued(std::size_t row) {
  return Call([this, row] {
    if (row >= queue_.Size()) {
      return Answer{};
    }
    QueueEntry& entry = queue_.At(row);
    if (entry.state != QueueState::kFailed) {
      return Refusal("只有失败的任务可以重试。");
    }
    entry.state = QueueState::kWaiting;
    entry.result.clear();
    SaveQueue();
    ShowQueue(row);
    Log(ConcatText("重新加入队列：", entry.name));
    return Answer{};
  });
}

std::optional<std::string> Session::QueuedFolder(std::size_t row) {
  std::optional<std::string> folder;
  Call([&] {
    if (row < queue_.Size()) {
      const std::string& kept = queue_.At(row).settings.folder;
      folder = kept.empty() ? QueueSettingsOf(settingsNow_()).folder : kept;
    }
    return Answer{};
  });
  return folder;
}

DownloadQueue Session::Queue() {
  DownloadQueue copy;
  Call([&] {
    copy = queue_;
    return Answer{};
  });
  return copy;
}

bool Session::QueueRunning() {
  bool running = false;
  Call([&] {
    running = queueRunning_ || activeId_.has_value();
    return Answer{};
  });
  return running;
}

std::shared_ptr<Task> Session::CurrentTask() {
  std::shared_ptr<Task> task;
  Call([&] {
    task = current_;
    return Answer{};
  });
  return task;
}

SessionFigures Session::Figures() {
  SessionFigures figures;
  Call([&] {
    if (current_ && current_->State() != TaskState::kParsing) {
      figures.entries = static_cast<int>(current_->EntryCount());
    }
    if (running_ && running_->download) {
      figures.busy = running_->download->Busy();
      figures.waiting = running_->download->Waiting();
      figures.downloading = running_->task;
      if (activeId_ && running_->task == activeTask_) {
        figures.queueRow = queue_.IndexOf(*activeId_);
      }
    }
    return Answer{};
  });
  return figures;
}

void Session::AdvanceQueue() {
  if (activeId_ && !queue_.IndexOf(*activeId_)) {
    activeId_.reset();
    activeTask_.reset();
  }
  if (activeId_) {
    const std::size_t index = *queue_.IndexOf(*activeId_);
    QueueEntry& entry = queue_.At(index);
    const std::shared_ptr<Task> task = activeTask_;
    // A started download may have taken another name: an unfinished folder of the same task,
    // or the next free one.
    if (!task->taskName.empty() && entry.name != task->taskName) {
      entry.name = task->taskName;
      SaveQueue();
    }
    switch (task->State()) {
      case TaskState::kParsing:
        if (!running_ && !queueRunning_) {
          FinishQueued(QueueState::kWaiting, {});
        }
        break;
      case TaskState::kListed:
        if (!queueRunning_) {
          FinishQueued(QueueState::kWaiting, {});
        } else if (!running_) {
          const Answer answer = StartNow(task, settingsNow_());
          if (!answer.ok) {
            observer_.Refused(answer);
            FinishQueued(QueueState::kFailed, "下载无法开始");
            observer_.TaskFailed(entry.name, "下载无法开始");
          }
          return;  // StartNow advanced the queue when the task ended at once
        }
        break;
      case TaskState::kDownloading:
      case TaskState::kPaused:
        entry.state = QueueState::kDownloading;
        entry.percent = ProgressOf(*task, 0).percent;
        ShowQueue(index);
        break;
      case TaskState::kMerging:
        entry.state = QueueState::kMerging;
        ShowQueue(index);
        break;
      case TaskState::kDone:
        FinishQueued(QueueState::kDone, TaskFolder(*task));
        break;
      case TaskState::kMerged:
        FinishQueued(QueueState::kDone, VideoPath(*task));
        break;
      case TaskState::kFailed: {
        const std::string reason = task->failureReason.empty() ? "下载失败" : task->failureReason;
        // A download's failure has its row already; one that never started downloading has
        // none.
        if (task->taskName.empty()) {
          observer_.TaskFailed(entry.name, reason);
        }
        FinishQueued(QueueState::kFailed, reason);
        break;
      }
      case TaskState::kMergeFailed:
        observer_.TaskFailed(entry.name, task->failureReason);
        FinishQueued(QueueState::kFailed, task->failureReason);
        break;
      case TaskState::kStopped:
        if (queueRunning_) {
          queueRunning_ = false;
          Log(std::string(kQueueStoppedLine));
        }
        FinishQueued(QueueState::kWaiting, {});
        break;
    }
  }
  if (!activeId_ && queueRunning_) {
    StartNextQueued();
  }
}

void Session::ShowQueuedProgress(std::uint64_t run) {
  if (running_ && running_->id == run && activeTask_ == running_->task) {
    AdvanceQueue();
  }
}

void Session::FinishQueued(QueueState state, std::string result) {
  const std::optional<std::size_t> index = queue_.IndexOf(*activeId_);
  activeId_.reset();
  activeTask_.reset();
  QueueEntry& entry = queue_.At(*index);
  entry.state = state;
  entry.result = std::move(result);
  SaveQueue();
  ShowQueue(*index);
  if (state == QueueState::kFailed) {
    Log(ConcatText("队列任务失败：", entry.name, "  ", entry.result));
  } else if (state == QueueState::kDone) {
    Log(ConcatText("队列任务完成：", entry.name));
  }
}

void Session::ListFinished(const Task& task) {
  // A task of the queue merged by hand after its merge failed: its own row is done now.
  std::optional<std::size_t> row;
  for (std::size_t i = 0; i < queue_.Size() && !task.givenName.empty(); ++i) {
    const QueueEntry& queued = queue_.Entries()[i];
    if (queued.name == task.givenName && queued.address == task.sourceUrl) {
      row = i;
    }
  }
  QueueEntry& entry =
      row ? queue_.At(*row)
          : queue_.Add(
                UniqueTaskName(task.taskName,
                               [this](std::string_view name) { return queue_.HasName(name); }),
                task.sourceUrl);
  entry.state = QueueState::kDone;
  entry.percent = 100;
  entry.result = VideoPath(task);
  entry.settings.folder = task.folder;
  SaveQueue();
  ShowQueue();
}

void Session::StartNextQueued() {
  if (CurrentBusy()) {
    return;  // the window's own task first; its end advances the queue again
  }
  const std::optional<std::size_t> next = queue_.NextWaiting();
  if (!next) {
    queueRunning_ = false;
    Log(ConcatText("队列运行结束：完成 ", std::to_string(queue_.CountIn(QueueState::kDone)),
                   " 个，失败 ", std::to_string(queue_.CountIn(QueueState::kFailed)), " 个"));
    return;
  }
  QueueEntry& entry = queue_.At(*next);
  const Settings settings = settingsNow_();
  const TaskSettings kept = QueueSettingsOf(settings);
  if (kept.folder.empty()) {
    queueRunning_ = false;
    Log("请先双击下载目录框，选择保存的目录。队列已停止。");
    return;
  }
  activeId_ = entry.id;
  // A named task that made its video already ends at once, without a request.
  if (!entry.automaticName) {
    if (const std::optional<std::string> video =
            MergedVideoOf(kept.folder, entry.name, entry.address)) {
      entry.settings = kept;
      Log(ConcatText("视频文件已存在：", *video));
      FinishQueued(QueueState::kDone, *video);
      AdvanceQueue();
      return;
    }
  }
  if (!EnsureDirectory(kept.folder)) {
    const std::string reason = ConcatText("无法创建下载目录：", kept.folder);
    entry.settings = kept;
    FinishQueued(QueueState::kFailed, reason);
    observer_.TaskFailed(entry.name, reason);
    AdvanceQueue();
    return;
  }
  entry.settings = kept;
  entry.state = QueueState::kParsing;
  entry.percent = 0;
  entry.result.clear();
  Log(ConcatText("队列任务开始：", entry.name, "  ", entry.address));
  SaveQueue();
  ShowQueue(*next);
  const QueueEntry started = entry;
  const Answer answer = ParseNow({started.address, started.headers}, settings, &started);
  if (!answer.ok) {
    activeId_.reset();
    observer_.Refused(answer);
    return;
  }
  activeTask_ = current_;
  if (activeTask_->State() != TaskState::kParsing) {
    AdvanceQueue();  // failed before its parse started
  }
}

void Session::SaveQueue() {
  if (queuePath_.empty() || !keepQueueFile_) {
    return;
  }
  // Said once, not at every change while the disk stays full.
  const bool saved = vantrel::SaveQueue(queuePath_, queue_);
  if (!saved && !queueSaveFailed_) {
    Log(ConcatText("队列文件无法写入：", queuePath_));
  }
  queueSaveFailed_ = !saved;
}

void Session::ShowQueue(std::optional<std::size_t> row) {
  observer_.QueueChanged(queue_, row, queueRunning_ || activeId_.has_value());
}

}  // namespace vantrel
