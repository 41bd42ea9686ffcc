#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <thread>

#include "gui/control_table.h"
#include "gui/window_session.h"
#include "session/session.h"
#include "support/local_server.h"
#include "support/recording_window.h"
#include "support/stream_maker.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace vantrel::test {

namespace fs = std::filesystem;

inline constexpr std::string_view kList = kDownloadList;

// The window's model driving a session as the application wires them, with a local server
// over a folder of real ffmpeg-made streams and a download folder of its own.
class DownloadTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    streams_ = new TempDir;
    ASSERT_TRUE(MakePlainAndEncryptedStreams(streams_->path()));
    StreamOptions encrypted;
    encrypted.encrypted = true;
    // A variant whose key lies beside its folder: "../keys/key.key".
    fs::create_directories(streams_->File("variant/v"));
    fs::create_directories(streams_->File("variant/keys"));
    encrypted.keyUri = "../keys/key.key";
    ASSERT_TRUE(MakeStream(streams_->File("variant/v"), encrypted));
    fs::rename(streams_->File("variant/v/key.key"), streams_->File("variant/keys/key.key"));
  }
  static void TearDownTestSuite() { delete streams_; }

  DownloadTest() { presenter.Attach(session); }

  void SetUp() override {
    ASSERT_TRUE(server.ok());
    window.SetText(kFolderBox, std::string(downloads.path()));
    window.SetText(kNameBox, "task");
    window.SetText(kThreadBox, "5");
    window.SetText(kAttemptsBox, "3");
    window.SetText(kParseRetriesBox, "3");
  }

  void TearDown() override {
    if (savedPath_) {
      setenv("PATH", savedPath_->c_str(), 1);
    }
  }

  // Where ffmpeg is, before a stand-in takes its name.
  static std::string RealFfmpeg() {
    for (const std::string_view folder : {"/usr/bin", "/usr/local/bin", "/bin"}) {
      const std::string path = std::string(folder) + "/ffmpeg";
      if (fs::exists(path)) {
        return path;
      }
    }
    return "ffmpeg";
  }

  // A program of this name first on the PATH (a stand-in for ffmpeg), until the test ends.
  // Without a script, the PATH holds only an empty folder: no such program at all.
  void PutOnPath(const std::string& name, const std::string& script) {
    const std::string tools = downloads.File("tools");
    fs::create_directories(tools);
    if (!savedPath_) {
      savedPath_ = std::getenv("PATH");
    }
    if (script.empty()) {
      setenv("PATH", tools.c_str(), 1);
      return;
    }
    WriteFileBytes(tools + "/" + name, script);
    fs::permissions(tools + "/" + name, fs::perms::owner_all);
    setenv("PATH", (tools + ":" + *savedPath_).c_str(), 1);
  }

  std::string Stream(const std::string& file) { return ReadFileBytes(streams_->File(file)); }

  // Answers every request to the path with the body.
  void Serve(const std::string& path, const std::string& body) {
    ScriptedResponse answer;
    answer.body = body;
    server.Script(path, {answer});
  }

  // The plain stream's segment, answered only after a delay, so a click can come in between.
  void SlowSegment(const std::string& name, double seconds) {
    ScriptedResponse slow;
    slow.body = Stream("plain/" + name);
    slow.delaySeconds = seconds;
    server.Script("/plain/" + name, {slow});
  }

  // "添加" with the address typed in; returns once its playlist is read (the download it may
  // start goes on).
  void Parse(const std::string& url) {
    window.SetText(kAddressBox, std::string(url));
    presenter.Add();
    parsed = session.CurrentTask();
    ASSERT_TRUE(WaitUntil([this] { return !parsed || parsed->State() != TaskState::kParsing; }));
    Settle();
  }

  // As a user with "自动下载" and "合并视频" checked: the address parsed, downloaded and merged,
  // to the end.
  void DownloadAndMerge(const std::string& url) {
    window.SetChecked(kAutoDownloadCheck, true);
    window.SetChecked(kMergeCheck, true);
    Parse(url);
    WaitUntilDone();
  }

  // Until the session has carried out every event that came before: a command runs after
  // them on the session's thread.
  void Settle() { session.Figures(); }

  // Until the current task's playlist is read.
  void WaitForParse() {
    ASSERT_TRUE(WaitUntil([this] {
      const std::shared_ptr<Task> current = session.CurrentTask();
      return !current || current->State() != TaskState::kParsing;
    }));
    Settle();
  }

  // Until the session has nothing left to do: no parse, download, merge or queue run.
  void WaitUntilDone() { session.WaitUntilIdle(); }

  // The task the last Parse made, kept after the window lets go of it.
  std::shared_ptr<Task> task() { return parsed; }

  std::string TaskFile(const std::string& name) { return downloads.File("task/" + name); }
  std::string Cell(int row, int column) { return std::string(window.CellText(kList, row, column)); }
  std::string LogText() { return std::string(window.GetText(kLogBox)); }
  bool Logged(const std::string& line) { return LogText().find(">>" + line) != std::string::npos; }

  static inline TempDir* streams_ = nullptr;
  TempDir downloads;
  LocalServer server{{.root = streams_->path()}};
  TempDir settingsFolder;
  const std::string queuePath = settingsFolder.File("queue.txt");
  RecordingWindow window;
  WindowSession presenter{window, {}};
  Session session{presenter, presenter.SettingsNow(), std::string(queuePath)};
  std::shared_ptr<Task> parsed;

 private:
  std::optional<std::string> savedPath_;
};

}  // namespace vantrel::test
