#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "commands/download_buttons.h"
#include "commands/download_command.h"
#include "commands/merge_command.h"
#include "commands/parse_command.h"
#include "commands/scheduler_tick.h"
#include "runtime/encoding.h"
#include "support/local_server.h"
#include "support/stream_maker.h"
#include "support/temp_dir.h"
#include "support/recording_window.h"

namespace vantrel::test {

namespace fs = std::filesystem;

inline constexpr std::string_view kList = "超级列表框_下载";

// A body that passes for a transport stream (each 188-byte packet starts with the sync byte
// 0x47), `size` bytes long, with `tag` after the first sync byte so that bodies differ.
inline std::string TsBody(const std::string& tag, std::size_t size = 188) {
  std::string body(size, '\xFF');
  for (std::size_t at = 0; at < size; at += 188) {
    body[at] = '\x47';
  }
  body.replace(1, std::min(tag.size(), size > 188 ? std::size_t{187} : size - 1), tag);
  return body;
}

// One window, pool and current task, as the application wires them, with a local server
// over a folder of real ffmpeg-made streams and a download folder of its own.
class DownloadTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    streams_ = new TempDir;
    fs::create_directories(streams_->File("plain"));
    fs::create_directories(streams_->File("aes"));
    ASSERT_TRUE(MakeStream(streams_->File("plain")));
    StreamOptions encrypted;
    encrypted.encrypted = true;
    ASSERT_TRUE(MakeStream(streams_->File("aes"), encrypted));
    // A variant whose key lies beside its folder: "../keys/key.key".
    fs::create_directories(streams_->File("variant/v"));
    fs::create_directories(streams_->File("variant/keys"));
    encrypted.keyUri = "../keys/key.key";
    ASSERT_TRUE(MakeStream(streams_->File("variant/v"), encrypted));
    fs::rename(streams_->File("variant/v/key.key"), streams_->File("variant/keys/key.key"));
  }
  static void TearDownTestSuite() { delete streams_; }

  void SetUp() override {
    ASSERT_TRUE(server.ok());
    window.SetText("编辑框_目录", FromUtf8(downloads.path()));
    window.SetText("编辑框_命名", "task");
  }
  void TearDown() override { pool.Stop(StopDiscard, 0, kNoPumping); }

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

  void Parse(const std::string& url) {
    window.SetText("编辑框_网址", FromUtf8(url));
    parses.StartParse();
    parsed = current.Get();
    parses.WaitForParses();
  }

  // Ticks as the window's timer would until the tick stops the timer.
  void TickUntilDone() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (window.TimerPeriod("时钟1") != 0 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      Tick();
    }
    ASSERT_EQ(window.TimerPeriod("时钟1"), 0) << "the download did not end";
  }

  void Tick() {
    SchedulerTick(context, [this] {
      ++merges;
      if (mergeForReal) {
        MergeCommand(context);
      }
    });
  }

  // The task the last Parse made, kept after the window lets go of it.
  std::shared_ptr<Task> task() { return parsed; }

  std::string TaskFile(const std::string& name) { return downloads.File("task/" + name); }
  std::string Cell(int row, int column) { return ToUtf8(window.CellText(kList, row, column)); }
  std::string LogText() { return ToUtf8(window.GetText("编辑框_日志")); }

  static inline TempDir* streams_ = nullptr;
  TempDir downloads;
  LocalServer server{{.root = streams_->path()}};
  RecordingWindow window;
  CurrentTask current;
  WorkerPool pool;
  CriticalSectionLock logLock;
  CommandContext context{pool, window, logLock, current};
  ParseRunner parses{context};
  std::shared_ptr<Task> parsed;
  int merges = 0;
  bool mergeForReal = false;
};

}  // namespace vantrel::test
