#pragma once

// The program's downloads: the task the window shows (the current task), the queue, and what
// runs for them (a parse, a download, a merge). One Session lives on one thread of its own:
// every command is carried out there, one after the other, and answered with success or a
// refusal with its reason; parses, downloads and merges run on threads of their own and report
// back to the session's thread as events. The window and the command line are two observers of
// the same session; neither is known here.
//
// Threading: every public member may be called from any thread but the session's own and the
// observer's callbacks (which must not call back in). A command returns once the session has
// carried it out; what it started goes on by itself.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "base/text.h"
#include "download/download.h"
#include "download/task.h"
#include "merge/transcode.h"
#include "net/fetch.h"
#include "playlist/hls_playlist.h"
#include "queue/address_lines.h"
#include "queue/download_queue.h"
#include "settings/settings.h"

namespace vantrel {

// The log's line when "停止" ends the queue's run. It names the window's button; a view without
// that button (the command line) says its own line instead.
inline constexpr std::string_view kQueueStoppedLine = "队列已停止，按“全部开始”继续。";

// How a refusal is best shown: a log line, or a message (with its title) the user must see.
enum class RefusalShown { kLog, kMessage, kStandaloneMessage };

struct Answer {
  bool ok = true;
  std::string reason{};  // with a refusal
  RefusalShown shown = RefusalShown::kLog;
  std::string title{};  // of a message
  // The plain address of a browser command that was read, for the address box.
  std::optional<std::string> address{};
};

// The settings as they are now: asked for once whenever a command or the queue starts
// something, which then runs with that record to its end.
using SettingsSource = std::function<Settings()>;

// What the session tells its observers. The thread each member is called on is noted; none
// may block for long or call the session.
class SessionObserver {
 public:
  virtual ~SessionObserver() = default;
  // A line for the log. Any thread.
  virtual void LogLine(const std::string& line) = 0;
  // The current task changed: a new one (its list empty until listed), or none. The log is
  // emptied with `emptyLog`. Session thread.
  virtual void CurrentTaskChanged(const std::shared_ptr<Task>& task, bool emptyLog) = 0;
  // The current task's entries are read. Session thread.
  virtual void TaskListed(const Task& task) = 0;
  // A task's state changed (the current one's or a queued one's). Session thread.
  virtual void TaskStateChanged(const Task& task) = 0;
  // An entry's progress changed. Any thread (a download's worker).
  virtual void EntryChanged(const Task& task, std::size_t index) = 0;
  // A task failed (or its merge did), for the failed list. Session thread.
  virtual void TaskFailed(const std::string& name, const std::string& reason) = 0;
  // The queue's entries changed (`row` when only that one did), and whether it runs. Session
  // thread.
  virtual void QueueChanged(const DownloadQueue& queue, std::optional<std::size_t> row,
                            bool running) = 0;
  // A merge made the video and the settings ask to show its folder. Session thread.
  virtual void OpenFolder(const std::string& folder) = 0;
  // Something the session started by itself (the download after a parse) was refused.
  // Session thread.
  virtual void Refused(const Answer& answer) = 0;
  // The master playlist's variant to take, for a parse that may ask the user. The parse's
  // thread; may wait for the user.
  virtual std::size_t ChooseVariant(const MasterPlaylist& master, std::size_t preselected) = 0;
  // Whether to record a live playlist, for a parse that may ask the user ("这是直播流，是否
  // 录制？"). The parse's thread; may wait for the user.
  virtual bool RecordLive() { return false; }
  // A live recording appended entries to the current task, from index `first` on. The
  // recorder's thread.
  virtual void EntriesAdded(const Task& /*task*/, std::size_t /*first*/) {}
};

// The counts a view shows while a download runs.
struct SessionFigures {
  int entries = 0;                        // of the current task, once listed
  int busy = 0;                           // entries being fetched
  int waiting = 0;                        // entries queued or due for a retry
  std::shared_ptr<Task> downloading{};    // the task whose download runs, if any
  std::optional<std::size_t> queueRow{};  // its row in the queue, when it is the queue's
};

class Session {
 public:
  // `queuePath` is the queue file; empty keeps no queue file. The observer outlives the session.
  Session(SessionObserver& observer, SettingsSource settings, std::string queuePath = {});
  // Ends whatever runs (downloads stopped keeping their folders, a merge ended) and the thread.
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Reads the kept queue; a damaged file is set aside and logged.
  void LoadQueue();

  // "添加": a new current task for the address (or browser command), read on a thread of its
  // own; the download follows when settings.autoDownload. While the current task is busy or
  // the queue runs, the address goes into the queue instead.
  Answer Add(std::string_view addressOrCommand);
  // "开始": the current task's download.
  Answer Start();
  Answer Pause();
  Answer Resume();
  // "停止": the queue's run and its task; else the current task's download; else a running
  // merge. What was stored stays in the task folder, so the same task continues from it.
  Answer Stop();
  // "合并视频": the current task, done or whose merge failed.
  Answer Merge();
  // "清除任务": ends the current task's download and forgets it, removing its task folder;
  // with `expected`, only while that task is still the current one.
  Answer Clear(const Task* expected = nullptr);
  // The current task when its folder holds downloaded data that "清除任务" would remove.
  std::shared_ptr<Task> CurrentHoldingData();

  // The queue. "全部开始" runs the waiting entries in order, each with the settings of the
  // moment it starts; the others act on a row of the queue list.
  Answer StartAll();
  // Adds an address (or browser command) under `name` (empty: the settings' name, else the
  // clock's). The refusal says why (an address that is not http(s), a name that is no task
  // name), also logged.
  Answer Enqueue(std::string_view name, std::string_view addressOrCommand,
                 const net::HeaderFields& extraHeaders = {});
  // Lines of addresses (the clipboard, a drop, a file's text) or one browser command: each
  // added, the count logged. Returns how many were added.
  std::size_t EnqueueLines(std::string_view text);
  Answer RemoveQueued(std::size_t row);
  Answer MoveQueuedUp(std::size_t row);
  Answer MoveQueuedDown(std::size_t row);
  Answer RetryQueued(std::size_t row);
  // The folder a queued task downloads into, to open it.
  std::optional<std::string> QueuedFolder(std::size_t row);

  // A copy of the queue, and whether it runs.
  DownloadQueue Queue();
  bool QueueRunning();
  std::shared_ptr<Task> CurrentTask();
  SessionFigures Figures();

  // Blocks until nothing runs: no parse, download or merge, and no queue run. For the
  // command line and tests.
  void WaitUntilIdle();
  // The same for at most `limit`; true when nothing runs.
  bool WaitUntilIdleFor(std::chrono::milliseconds limit);
  bool Idle();

 private:
  struct Running;

  // Runs `command` on the session's thread and returns its answer.
  Answer Call(const std::function<Answer()>& command);
  // Queues `event` for the session's thread.
  void Post(std::function<void()> event);
  void Loop(std::stop_token stop);

  // The commands, on the session's thread.
  Answer AddNow(std::string_view text);
  // A new current task for the address, read on a thread of its own.
  Answer ParseNow(GivenAddress given, const Settings& settings, const QueueEntry* queued);
  Answer StartNow(const std::shared_ptr<Task>& task, const Settings& settings);
  Answer StopNow();
  // A live task's reloads, beside its download.
  void StartRecorder(Running& run);
  Answer MergeNow(const std::shared_ptr<Task>& task, const Settings& settings);
  Answer EnqueueNow(std::string_view name, std::string_view text,
                    const net::HeaderFields& extraHeaders);
  Answer EnqueueGivenNow(std::string_view name, GivenAddress given,
                         const net::HeaderFields& extraHeaders);
  Answer NotDownloading() const;
  enum class FolderAfterStop { kRemove, kKeep };
  // Ends what runs: a download at once (its folder removed or kept), a merge by ending its
  // transcoder (it reports back), a parse by giving up its requests.
  void StopRunning(FolderAfterStop folder);
  void EndDownload(FolderAfterStop folder);
  // "停止" during a live recording: the reloads and the transfers end, and what arrived is the
  // download, merged as any finished one.
  void EndRecording();

  // The events, on the session's thread.
  void ParseEnded(std::uint64_t run, bool listed, std::string failure);
  void DownloadEnded(std::uint64_t run, DownloadResult result);
  void MergeEnded(std::uint64_t run, const MergeResult& result);

  // The queue's run: follows its task, and starts the next once it ended.
  void AdvanceQueue();
  void ShowQueuedProgress(std::uint64_t run);
  void FinishQueued(QueueState state, std::string result);
  // The window's own task made its video: it stays in the queue list as done, with its path.
  void ListFinished(const Task& task);
  void StartNextQueued();
  void SaveQueue();
  void ShowQueue(std::optional<std::size_t> row = {});
  bool CurrentBusy() const;

  void Log(const std::string& line) { observer_.LogLine(line); }
  void SetState(Task& task, TaskState state);
  // The task failed: its reason, its state, its row in the failed list; the folder lock goes.
  void Fail(Task& task, std::string reason);

  SessionObserver& observer_;
  const SettingsSource settingsNow_;
  const std::string queuePath_;

  // The session thread's state.
  std::shared_ptr<Task> current_;
  std::unique_ptr<Running> running_;  // what runs for a task: a parse, a download, a merge
  std::uint64_t runs_ = 0;
  DownloadQueue queue_;
  bool queueRunning_ = false;
  std::optional<std::uint64_t> activeId_;  // the queue's entry whose task runs
  std::shared_ptr<Task> activeTask_;
  bool keepQueueFile_ = true;
  bool queueSaveFailed_ = false;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> events_;
  bool idle_ = true;
  std::thread::id sessionThread_;
  std::jthread thread_;
};

}  // namespace vantrel
