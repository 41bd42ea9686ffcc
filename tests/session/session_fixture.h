/*
 * Shared fixture for the session tests. RecordingObserver collects what a Session reports, from
 * whichever thread reports it, behind one mutex, and hands out copies. SessionTest builds the
 * ffmpeg-made streams once per suite, serves them from a local server and gives each test its own
 * download folder. It builds the Session last and hands it a callback that copies the settings
 * under a lock each time the session reads them.
 */
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "session/session.h"
#include "support/local_server.h"
#include "support/stream_maker.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace vantrel::test {

namespace fs = std::filesystem;

// What the session reported, in UTF-8, for tests to read from any thread.
class RecordingObserver final : public SessionObserver {
 public:
  // Every list is appended under the single mutex, so lines from several threads keep the order in
  // which they were recorded.
  void LogLine(const std::string& line) override { Record(lines_, std::string(line)); }
  void CurrentTaskChanged(const std::shared_ptr<Task>&, bool) override {}
  void TaskListed(const Task&) override { ++listed_; }
  // The state is read when the call arrives, so States gives the transitions in order.
  void TaskStateChanged(const Task& task) override {
    std::lock_guard lock(mutex_);
    states_.push_back(task.State());
  }
  void EntryChanged(const Task&, std::size_t) override {}
  void TaskFailed(const std::string& name, const std::string& reason) override {
    Record(failed_, std::string(name) + " " + std::string(reason));
  }
  void QueueChanged(const DownloadQueue&, std::optional<std::size_t>, bool) override {}
  void OpenFolder(const std::string& folder) override { Record(opened_, std::string(folder)); }
  void Refused(const Answer& answer) override { Record(refused_, std::string(answer.reason)); }
  // Accepts the session's preselected variant and counts how often it was asked.
  std::size_t ChooseVariant(const MasterPlaylist&, std::size_t preselected) override {
    ++choices_;
    return preselected;
  }

  std::vector<std::string> Lines() { return Copy(lines_); }
  std::vector<std::string> Failed() { return Copy(failed_); }
  std::vector<std::string> Refusals() { return Copy(refused_); }
  std::vector<std::string> Opened() { return Copy(opened_); }
  std::vector<TaskState> States() {
    std::lock_guard lock(mutex_);
    return states_;
  }
  // Matches a substring anywhere in any line. It scans a copy, so the lock is not held during the
  // search.
  bool Logged(const std::string& text) {
    for (const std::string& line : Lines()) {
      if (line.find(text) != std::string::npos) {
        return true;
      }
    }
    return false;
  }
  int Listed() const { return listed_; }
  int Choices() const { return choices_; }

 private:
  void Record(std::vector<std::string>& list, std::string text) {
    std::lock_guard lock(mutex_);
    list.push_back(std::move(text));
  }
  // Returns a copy made under the lock, so callers can read it while the session keeps recording.
  std::vector<std::string> Copy(const std::vector<std::string>& list) {
    std::lock_guard lock(mutex_);
    return list;
  }

  std::mutex mutex_;
  std::vector<std::string> lines_;
  std::vector<std::string> failed_;
  std::vector<std::string> refused_;
  std::vector<std::string> opened_;
  std::vector<TaskState> states_;
  // The counters are atomic, so Listed and Choices read them without the mutex.
  std::atomic<int> listed_{0};
  std::atomic<int> choices_{0};
};

// A session over a local server of real ffmpeg-made streams, with a download folder of its
// own; `settings` is what every command runs with.
class SessionTest : public ::testing::Test {
 protected:
  // Runs before any fixture object is built, and the server member's root depends on streams_
  // being set here.
  static void SetUpTestSuite() {
    streams_ = new TempDir;
    ASSERT_TRUE(MakePlainAndEncryptedStreams(streams_->path()));
  }
  static void TearDownTestSuite() { delete streams_; }

  // Settings are written here without the lock, before any command runs.
  void SetUp() override {
    ASSERT_TRUE(server.ok());
    settings.folder = downloads.path();
    settings.name = "task";
    settings.autoDownload = true;
    settings.threads = 5;
    settings.attempts = 3;
  }

  std::string Stream(const std::string& file) { return ReadFileBytes(streams_->File(file)); }

  // Gives the path one scripted answer that carries the body.
  void Serve(const std::string& path, const std::string& body) {
    ScriptedResponse answer;
    answer.body = body;
    server.Script(path, {answer});
  }

  // Adds the address and waits until the session has nothing left to do.
  Answer AddAndWait(const std::string& url) {
    const Answer answer = session.Add(std::string(url));
    session.WaitUntilIdle();
    return answer;
  }

  std::shared_ptr<Task> Current() { return session.CurrentTask(); }
  // The task's folder is named after settings.name, which SetUp sets to "task".
  std::string TaskFile(const std::string& name) { return downloads.File("task/" + name); }

  static inline TempDir* streams_ = nullptr;
  TempDir downloads;
  // Its root is the stream folder shared by the whole suite.
  LocalServer server{{.root = streams_->path()}};
  // What every command runs with; change it between commands with Configure once anything runs
  // (the session reads it on its own thread).
  Settings settings;
  void Configure(const std::function<void(Settings&)>& change) {
    std::lock_guard lock(settingsMutex_);
    change(settings);
  }

 private:
  // The session calls this through the lambda below each time it reads settings, and gets a copy
  // taken under settingsMutex_.
  Settings Snapshot() {
    std::lock_guard lock(settingsMutex_);
    return settings;
  }
  std::mutex settingsMutex_;

 protected:
  RecordingObserver observer;
  // Declared last, so it is built after the observer and the settings mutex it reads through, and
  // destroyed before them.
  Session session{observer, [this] { return Snapshot(); }};
};

}  // namespace vantrel::test
