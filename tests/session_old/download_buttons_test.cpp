/*
 * Tests the pause, resume and stop button commands against a recording window and a real worker
 * pool. Each test builds a Download, which makes a task in the downloading state current inside a
 * CommandContext. It then calls PauseDownload, ResumeDownload or StopDownload and checks the task
 * state, the pool state, the five disabled flags that DisabledButtons reads, the timer period and
 * the download folder. PumpedWindow keeps worker routines blocked inside a call into the window
 * until the pool's pump runs ProcessEvents, so a stop can be watched while entries are mid-call.
 */
#include "commands/download_buttons.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "download/event.h"
#include "runtime/files.h"
#include "support/temp_dir.h"
#include "support/recording_window.h"

namespace vantrel {
namespace {

using namespace std::chrono_literals;

// Polls the condition every millisecond and gives up after 60 seconds, returning false so callers
// can assert on it instead of hanging.
template <typename Condition>
bool WaitUntil(Condition condition) {
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) {
      return false;
    }
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// A headless window whose event pump also serves the calls workers make and wait on, as the
// UI thread serves a worker's synchronous call into a control.
class PumpedWindow final : public RecordingWindow {
 public:
  // Releases every worker blocked in CallFromWorker once the base class has handled its own
  // events; the lock keeps a worker from queueing itself while the list is walked and cleared.
  void ProcessEvents() override {
    RecordingWindow::ProcessEvents();
    std::lock_guard lock(mutex_);
    for (Event* call : pending_) {
      call->Set();
    }
    pending_.clear();
  }
  // Queues an event on the worker's stack and blocks until the next ProcessEvents sets it.
  void CallFromWorker() {
    Event served(true, false);
    {
      std::lock_guard lock(mutex_);
      pending_.push_back(&served);
    }
    served.Wait();
  }
  // Counts the workers now blocked in CallFromWorker; the stop test waits until this reaches two.
  int PendingCalls() {
    std::lock_guard lock(mutex_);
    return static_cast<int>(pending_.size());
  }

 private:
  std::mutex mutex_;
  std::vector<Event*> pending_;
};

// A current task whose download runs, in a context over the test's pool and window.
class Download {
 public:
  Download(WorkerPool& pool, Controls& window, const std::string& folder)
      : context{pool, window, logLock, current} {
    // An empty folder leaves the task's folder empty; otherwise a slash is appended so the task
    // name can be joined to it.
    task->folder = folder.empty() ? Text() : folder + "/";
    task->taskName = "task";
    task->SetState(TaskState::kDownloading);
    // The task is made current only after its folder, name and downloading state are set.
    current.Set(task);
  }

  std::shared_ptr<Task> task = std::make_shared<Task>("http://127.0.0.1/index.m3u8");
  CurrentTask current;
  CriticalSectionLock logLock;
  CommandContext context;
};

// One disabled flag per button, compared as a whole so that a failure shows all five.
struct ButtonStates {
  bool parse, start, pause, resume, stop;
  bool operator==(const ButtonStates&) const = default;
};

ButtonStates DisabledButtons(Controls& window) {
  return {window.IsDisabled("按钮_解析"), window.IsDisabled("按钮_下载"),
          window.IsDisabled("按钮_暂停"), window.IsDisabled("按钮_恢复"),
          window.IsDisabled("按钮_停止")};
}

// Puts the window in the state a running download leaves: parse, start and resume disabled, pause
// and stop enabled, and the timer ticking every 1000 ms.
void SetDownloadRunning(Controls& window) {
  window.SetDisabled("按钮_解析", true);
  window.SetDisabled("按钮_下载", true);
  window.SetDisabled("按钮_暂停", false);
  window.SetDisabled("按钮_恢复", true);
  window.SetDisabled("按钮_停止", false);
  window.SetTimerPeriod("时钟1", 1000);
}

TEST(DownloadButtons, PauseAndResumeHoldTheWorkAndSwapTheirButtons) {
  RecordingWindow window;
  std::atomic<int> ran{0};
  FunctionRoutine count([&](std::int32_t, std::int32_t) { ++ran; });
  WorkerPool pool;
  ASSERT_TRUE(pool.Create());
  SetDownloadRunning(window);
  Download download(pool, window, "");

  // Pausing holds the pool: an entry submitted afterwards stays queued instead of running, while
  // the timer keeps its 1000 ms period.
  PauseDownload(download.context);
  EXPECT_EQ(download.task->State(), TaskState::kPaused);
  EXPECT_EQ(DisabledButtons(window), (ButtonStates{true, true, true, false, false}));
  ASSERT_TRUE(pool.Submit(&count, 1, 1));
  // 100 ms gives an idle worker time to pick the entry up if the pool were not held.
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(ran.load(), 0);
  EXPECT_EQ(pool.QueuedCount(), 1);
  EXPECT_EQ(window.TimerPeriod("时钟1"), 1000);

  // Resuming releases the held entry, so it runs exactly once.
  ResumeDownload(download.context);
  EXPECT_EQ(download.task->State(), TaskState::kDownloading);
  EXPECT_EQ(DisabledButtons(window), (ButtonStates{true, true, false, true, false}));
  EXPECT_TRUE(WaitUntil([&] { return ran.load() == 1; }));
}

TEST(DownloadButtons, StopEndsTheDownloadAndRemovesItsFolder) {
  test::TempDir dir;
  PumpedWindow window;
  std::filesystem::create_directory(dir.File("task"));
  test::WriteFileBytes(dir.File("task/1.ts"), "a segment that arrived");
  test::WriteFileBytes(dir.File("other.mp4"), "an earlier download");

  // Two entries are inside a call into the window when the stop comes; more wait their turn.
  std::atomic<int> finished{0};
  FunctionRoutine entry([&](std::int32_t, std::int32_t) {
    window.CallFromWorker();
    ++finished;
  });
  // The pool calls this pump, and each call frees the entries blocked in the window.
  WorkerPool pool([&] { window.ProcessEvents(); });
  PoolOptions options;
  // Two threads and ten entries: two entries block in CallFromWorker and the other eight stay
  // queued.
  options.initialThreads = 2;
  options.maxThreads = 2;
  ASSERT_TRUE(pool.Create(options));
  for (int i = 1; i <= 10; ++i) {
    ASSERT_TRUE(pool.Submit(&entry, i, 1));
  }
  ASSERT_TRUE(WaitUntil([&] { return window.PendingCalls() == 2; }));
  SetDownloadRunning(window);
  Download download(pool, window, dir.path());
  // The stop comes from the paused state; the queued entries are dropped, so only the two that
  // were running finish.
  PauseDownload(download.context);

  StopDownload(download.context);
  EXPECT_EQ(download.task->State(), TaskState::kStopped);
  EXPECT_EQ(pool.State(), PoolStopped);
  EXPECT_EQ(finished.load(), 2);
  // Only the task's own folder is removed; other files in the download folder stay.
  EXPECT_FALSE(FileExists(dir.File("task")));
  EXPECT_TRUE(FileExists(dir.File("other.mp4")));
  EXPECT_EQ(window.TimerPeriod("时钟1"), 0);
  // After a stop, parse and start are enabled again, and pause, resume and stop are disabled.
  EXPECT_EQ(DisabledButtons(window), (ButtonStates{false, false, true, true, true}));
}

// The pool was already told to stop without waiting. StopDownload must still wait for the busy
// entry, which recreates the folder only after the window's events have been processed, and only
// then remove the folder.
TEST(DownloadButtons, StopWaitsForAPoolThatIsAlreadyStopping) {
  test::TempDir dir;
  PumpedWindow window;
  std::filesystem::create_directory(dir.File("task"));

  // The entry writes its file only after the stop button was pressed; the folder must still
  // be gone afterwards.
  Event release(true, false);
  FunctionRoutine entry([&](std::int32_t, std::int32_t) {
    release.Wait();
    std::filesystem::create_directory(dir.File("task"));
    test::WriteFileBytes(dir.File("task/late.ts"), "late");
  });
  WorkerPool pool;
  ASSERT_TRUE(pool.Create());
  ASSERT_TRUE(pool.Submit(&entry, 1, 1));
  ASSERT_TRUE(WaitUntil([&] { return pool.BusyCount() == 1; }));
  ASSERT_TRUE(pool.Stop(StopDiscardNoWait));

  // Releases the entry only once StopDownload has begun pumping the window's events, so the late
  // write lands while the stop is under way.
  std::thread opener([&] {
    WaitUntil([&] { return window.ProcessEventsCalls() > 0; });
    release.Set();
  });
  Download download(pool, window, dir.path());
  StopDownload(download.context);
  opener.join();
  EXPECT_EQ(pool.State(), PoolStopped);
  EXPECT_FALSE(FileExists(dir.File("task")));
}

// The working directory holds a folder with the task's name, so a stop that joined an empty folder
// to the name would find it; it must stay.
TEST(DownloadButtons, StopWithoutAFolderRemovesNothing) {
  test::TempDir dir;
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  std::filesystem::create_directory("task");

  RecordingWindow window;
  // This pool is never created.
  WorkerPool pool;
  Download download(pool, window, "");
  StopDownload(download.context);
  EXPECT_TRUE(std::filesystem::exists("task"));
  EXPECT_EQ(DisabledButtons(window), (ButtonStates{false, false, true, true, true}));

  std::filesystem::current_path(previous);
}

}  // namespace
}  // namespace vantrel
