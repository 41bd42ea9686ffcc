// The pool behind a download: exactly its threads at once, pause, stop, and delays that hold no
// thread.

#include "download/worker_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vantrel {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Far longer than anything here needs; only a hang reaches it.
constexpr auto kPatience = 10s;

// Polls until `done` holds or kPatience passed; returns what `done` says last.
bool WaitFor(const std::function<bool()>& done) {
  const auto deadline = Clock::now() + kPatience;
  while (!done() && Clock::now() < deadline) {
    std::this_thread::sleep_for(5ms);
  }
  return done();
}

// The names of the jobs in the order they ran.
class RunLog {
 public:
  void Add(const std::string& name) {
    std::lock_guard lock(mutex_);
    names_.push_back(name);
  }
  std::vector<std::string> Names() const {
    std::lock_guard lock(mutex_);
    return names_;
  }
  std::size_t Size() const { return Names().size(); }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> names_;
};

// A gate that jobs wait at until the test opens it (or kPatience passed).
class Gate {
 public:
  void Open() {
    {
      std::lock_guard lock(mutex_);
      open_ = true;
    }
    opened_.notify_all();
  }
  void Pass() {
    std::unique_lock lock(mutex_);
    opened_.wait_for(lock, kPatience, [this] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable opened_;
  bool open_ = false;
};

class WorkerPoolThreads : public testing::TestWithParam<int> {};

// Each job holds its thread until N jobs have run at once (or kPatience passed), so a pool that
// ran fewer at once would never get there and one that ran more would show it.
TEST_P(WorkerPoolThreads, RunExactlyThatManyJobsAtOnce) {
  const int threads = GetParam();
  std::mutex mutex;
  std::condition_variable changed;
  int running = 0;
  int most = 0;
  int ran = 0;
  {
    WorkerPool pool(threads);
    ASSERT_EQ(pool.Threads(), threads);
    const int jobs = 4 * threads;
    for (int i = 0; i < jobs; ++i) {
      pool.Submit([&](std::stop_token) {
        std::unique_lock lock(mutex);
        most = std::max(most, ++running);
        changed.notify_all();
        changed.wait_for(lock, kPatience, [&] { return most >= threads; });
        --running;
        ++ran;
        changed.notify_all();
      });
    }
    std::unique_lock lock(mutex);
    EXPECT_TRUE(changed.wait_for(lock, kPatience, [&] { return ran == jobs; }));
  }
  EXPECT_EQ(most, threads);
}

INSTANTIATE_TEST_SUITE_P(Counts, WorkerPoolThreads, testing::Values(1, 2, 5));

TEST(WorkerPool, PauseHoldsJobsNotStartedAndResumeReleasesThem) {
  WorkerPool pool(1);
  RunLog log;
  Gate gate;
  pool.Submit([&](std::stop_token) {
    log.Add("running");
    gate.Pass();
  });
  ASSERT_TRUE(WaitFor([&] { return pool.Busy() == 1; }));
  pool.Pause();
  for (const char* name : {"a", "b", "c"}) {
    pool.Submit([&log, name](std::stop_token) { log.Add(name); });
  }
  // The job that was running goes on to its end; none of the others starts.
  gate.Open();
  ASSERT_TRUE(WaitFor([&] { return pool.Busy() == 0; }));
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(log.Names(), std::vector<std::string>{"running"});
  EXPECT_EQ(pool.Waiting(), 3);

  pool.Resume();
  ASSERT_TRUE(WaitFor([&] { return log.Size() == 4; }));
  EXPECT_EQ(log.Names(), (std::vector<std::string>{"running", "a", "b", "c"}));
  EXPECT_EQ(pool.Waiting(), 0);
}

TEST(WorkerPool, StopDropsQueuedJobsAndEndsRunningOnesBeforeItReturns) {
  WorkerPool pool(2);
  std::atomic<int> sawStop{0};
  std::atomic<int> ended{0};
  std::atomic<int> dropped{0};
  for (int i = 0; i < 2; ++i) {
    pool.Submit([&](std::stop_token stop) {
      const auto deadline = Clock::now() + kPatience;
      while (!stop.stop_requested() && Clock::now() < deadline) {
        std::this_thread::sleep_for(1ms);
      }
      sawStop += stop.stop_requested() ? 1 : 0;
      ++ended;
    });
  }
  for (int i = 0; i < 3; ++i) {
    pool.Submit([&](std::stop_token) { ++dropped; });
  }
  pool.SubmitAfter(50ms, [&](std::stop_token) { ++dropped; });
  ASSERT_TRUE(WaitFor([&] { return pool.Busy() == 2; }));

  const auto asked = Clock::now();
  pool.Stop();
  EXPECT_LT(Clock::now() - asked, 2s);
  EXPECT_EQ(ended.load(), 2);  // both ended before Stop returned
  EXPECT_EQ(sawStop.load(), 2);
  EXPECT_EQ(pool.Busy(), 0);
  EXPECT_EQ(pool.Waiting(), 0);
  std::this_thread::sleep_for(200ms);  // past the delayed job's due time
  EXPECT_EQ(dropped.load(), 0);
  pool.Stop();  // again: nothing to do
}

// Jobs due later wait in the timetable: the one thread runs the jobs submitted after them
// meanwhile, and each delayed job runs once its own delay has passed, the sooner one first.
TEST(WorkerPool, ADelayedJobHoldsNoThreadWhileItWaits) {
  WorkerPool pool(1);
  RunLog log;
  std::mutex mutex;
  std::vector<Clock::duration> lateBy;  // past its delay when it ran, per delayed job
  const auto delayed = [&](const std::string& name, std::chrono::milliseconds delay) {
    const auto due = Clock::now() + delay;
    pool.SubmitAfter(delay, [&, name, due](std::stop_token) {
      {
        std::lock_guard lock(mutex);
        lateBy.push_back(Clock::now() - due);
      }
      log.Add(name);
    });
  };
  delayed("later", 600ms);
  delayed("sooner", 300ms);
  for (const char* name : {"a", "b", "c"}) {
    pool.Submit([&log, name](std::stop_token) { log.Add(name); });
  }
  ASSERT_TRUE(WaitFor([&] { return log.Size() == 5; }));
  EXPECT_EQ(log.Names(), (std::vector<std::string>{"a", "b", "c", "sooner", "later"}));
  std::lock_guard lock(mutex);
  ASSERT_EQ(lateBy.size(), 2u);
  for (const Clock::duration late : lateBy) {
    EXPECT_GE(late, Clock::duration::zero());
  }
}

TEST(WorkerPool, NothingRunsAfterStop) {
  WorkerPool pool(2);
  pool.Stop();
  EXPECT_EQ(pool.Threads(), 0);
  std::atomic<int> ran{0};
  pool.Submit([&](std::stop_token) { ++ran; });
  pool.SubmitAfter(0ms, [&](std::stop_token) { ++ran; });
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(ran.load(), 0);
  EXPECT_EQ(pool.Waiting(), 0);
  EXPECT_EQ(pool.Busy(), 0);
}

}  // namespace
}  // namespace vantrel
