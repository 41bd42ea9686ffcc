#pragma once

// The window over the session: the buttons, the queue list's menu and the timer become the
// session's commands, and what the session reports is painted into the controls (the download
// list, the failed and queue lists, the log, the status bar, the buttons' states). A refusal is
// shown as the session words it: a log line or a message box. The settings a command runs with
// are read from the controls when the session asks for them.
//
// Threading: the click handlers run on the UI thread. The observer's members run where the
// session calls them (see session/session.h) and only write the window model, which any
// thread may write; none of them waits for the UI thread.

#include <atomic>
#include <memory>
#include <mutex>

#include "download/transfer_meter.h"
#include "gui/controls.h"
#include "session/session.h"

namespace vantrel {

class WindowSession final : public SessionObserver {
 public:
  // The window outlives this object; `connection` is the settings file's. UI thread.
  WindowSession(Controls& window, net::Connection connection);

  // The session this window drives; set once, before the first click.
  void Attach(Session& session) { session_ = &session; }
  // How requests reach servers from now on (the settings file's network section).
  void SetConnection(net::Connection connection);
  SettingsSource SettingsNow();

  // The buttons.
  void Add();
  void Start();
  void Pause();
  void Resume();
  void Stop();
  void Clear();
  void Merge();
  void StartAll();
  // The timer, once a second while a download runs: the status bar's figures.
  void Tick();

  // The queue list's menu and drops.
  void EnqueueClipboard();
  void EnqueueText(std::string_view text);
  // A text file of addresses (UTF-8 or GBK), or a saved playlist as a task of its own.
  void ImportFile(std::string_view path);
  // What a later start of the program handed over: an address, lines of them, or a file.
  void Receive(const std::string& text);
  void RemoveQueued(int row);
  void MoveQueuedUp(int row);
  void MoveQueuedDown(int row);
  void RetryQueued(int row);
  void OpenQueuedFolder(int row);
  // A done row's video (its folder when it was not merged).
  void OpenQueuedVideo(int row);
  // The desktop could not open a folder or video.
  void OpenFailed(const std::string& target);

  // SessionObserver.
  void LogLine(const std::string& line) override;
  void CurrentTaskChanged(const std::shared_ptr<Task>& task, bool emptyLog) override;
  void TaskListed(const Task& task) override;
  void TaskStateChanged(const Task& task) override;
  void EntryChanged(const Task& task, std::size_t index) override;
  void TaskFailed(const std::string& name, const std::string& reason) override;
  void QueueChanged(const DownloadQueue& queue, std::optional<std::size_t> row,
                    bool running) override;
  void OpenFolder(const std::string& folder) override;
  void Refused(const Answer& answer) override;
  std::size_t ChooseVariant(const MasterPlaylist& master, std::size_t preselected) override;
  bool RecordLive() override;
  void EntriesAdded(const Task& task, std::size_t first) override;

 private:
  // A refusal of a click: a log line or a message box.
  void Show(const Answer& answer);
  void ShowRow(const DownloadQueue& queue, std::size_t index);
  void SetIdleButtons();
  // The status bar without a download: no bar, no figures.
  void ShowIdleStatus();
  // Its last part: the version in place of the bar.
  void ShowVersion();
  void ClearFigures();
  // The rows of entries being fetched say `word` (paused, stopped, fetching again).
  void ShowInFlightRows(const Task& task, std::string_view word);
  // Opens an existing file or folder with the desktop; a missing one is logged.
  void Open(const std::string& path);

  Controls& window_;
  std::mutex connectionLock_;
  net::Connection connection_;
  const std::string defaultFolder_;  // worked out once, on the UI thread
  Session* session_ = nullptr;
  std::mutex logLock_;
  // The task whose entries the download list shows; workers compare against it.
  std::atomic<const Task*> shown_{nullptr};
  // The queue runs: "停止" stays at hand between its downloads.
  std::atomic<bool> queueRunning_{false};
  // The status bar's figures: the speed, and the bar's percentage for its task, which only
  // grows. The timer and the session's thread both update them.
  std::mutex figuresLock_;
  SpeedMeter speed_;
  const Task* barTask_ = nullptr;
  int barPercent_ = 0;
};

}  // namespace vantrel
