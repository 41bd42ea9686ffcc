/*
 * Exercises WorkerPool end to end: Create starts workers, and Submit queues a routine with two
 * integers. Workers run items in submission order, and the pool adds threads under load up to its
 * maximum and later retires only those it added. Stop ends the pool by discarding or draining
 * queued items, optionally running the event pump given to the constructor. Tests gate routines
 * with manual-reset Events so a known number of items stay busy, then poll counters with WaitUntil
 * before asserting. Thread counts come both from the pool and from /proc/self/task, so threads
 * left behind after teardown show up as extra entries.
 */
#include "engine/worker_pool.h"

#include <dirent.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/now_milliseconds.h"

namespace vantrel {
namespace {

using namespace std::chrono_literals;

// Polls until the condition holds; the deadline is generous because the machine is shared.
template <typename Condition>
bool WaitUntil(Condition condition, std::chrono::milliseconds limit = 60s) {
  // The deadline uses steady_clock, so changes to the wall clock cannot cut the wait short or
  // stretch it.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) {
      return false;
    }
    // Sleeping a millisecond between polls keeps the waiting thread from competing with the pool's
    // workers for a CPU.
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// Fills a PoolOptions field by field, and empty optionals leave the choice to the pool; for
// example, Options({}, 8, 600000) sets only the maximum and the idle time-out.
PoolOptions Options(std::optional<int> initialThreads, std::optional<int> maxThreads = {},
                    std::optional<int> idleTimeoutMs = {}, bool pumpMessages = false,
                    std::optional<int> stackSize = {}) {
  PoolOptions options;
  options.initialThreads = initialThreads;
  options.maxThreads = maxThreads;
  options.idleTimeoutMs = idleTimeoutMs;
  options.pumpMessages = pumpMessages;
  options.stackSize = stackSize;
  return options;
}

// Counts the process's threads as the entries of /proc/self/task, skipping the . and .. entries,
// and returns -1 when the directory cannot be opened.
int ThreadsInProcess() {
  DIR* tasks = opendir("/proc/self/task");
  if (tasks == nullptr) {
    return -1;
  }
  int count = 0;
  while (const dirent* entry = readdir(tasks)) {
    if (entry->d_name[0] != '.') {
      ++count;
    }
  }
  closedir(tasks);
  return count;
}

// Counts its runs; items block while the gate is closed.
class CountingRoutine final : public WorkRoutine {
 public:
  // The gate is manual-reset, so one Open releases every item blocked on it, and every later item
  // passes straight through.
  explicit CountingRoutine(bool gateOpen = true) : gate_(true, gateOpen) {}

  // started rises before the gate and finished after it, so started minus finished is the number
  // of items held at the gate.
  void Run(std::int32_t, std::int32_t) override {
    ++started;
    gate_.Wait();
    ++finished;
  }
  void Open() { gate_.Set(); }

  std::atomic<int> started{0};
  std::atomic<int> finished{0};

 private:
  Event gate_;
};

// Limits of 0, 3 and 5 all end with a maximum of 5, because Create lifts the maximum to the five
// threads it starts; a second Create on a running pool fails.
TEST(WorkerPool, CreateStartsFiveThreadsAndLiftsALowerMaximum) {
  for (const int limit : {0, 3, 5}) {
    SCOPED_TRACE(limit);
    WorkerPool pool;
    ASSERT_TRUE(pool.Create(Options({}, limit, {}, true)));
    EXPECT_EQ(pool.State(), PoolRunning);
    EXPECT_TRUE(WaitUntil([&] { return pool.LiveThreads() == 5; }));
    EXPECT_EQ(pool.MaxThreads(), 5);
    EXPECT_EQ(pool.IdleThreads(), 5);
    EXPECT_TRUE(pool.IsIdle());
    EXPECT_FALSE(pool.Create());
    EXPECT_TRUE(pool.Stop());
    EXPECT_EQ(pool.State(), PoolStopped);
    EXPECT_EQ(pool.LiveThreads(), 0);
  }

  // With no options the maximum is 20, and five threads still start.
  WorkerPool defaults;
  ASSERT_TRUE(defaults.Create());
  EXPECT_EQ(defaults.MaxThreads(), 20);
  EXPECT_TRUE(WaitUntil([&] { return defaults.LiveThreads() == 5; }));

  WorkerPool single;
  // Asking for zero initial threads with a maximum of 1 gives one live thread right after Create,
  // and the pool still runs an item with a stack size of 100.
  ASSERT_TRUE(single.Create(Options(0, 1, {}, false, 100)));
  EXPECT_EQ(single.LiveThreads(), 1);
  EXPECT_EQ(single.MaxThreads(), 1);
  CountingRoutine routine;
  ASSERT_TRUE(single.Submit(&routine, 0, 0));
  EXPECT_TRUE(WaitUntil([&] { return routine.finished.load() == 1; }));
}

TEST(WorkerPool, ItemsCarryTheirIntegersAndRunInOrder) {
  std::mutex mutex;
  std::vector<std::pair<std::int32_t, std::int32_t>> seen;
  // Appends under a mutex because the routine runs on a worker thread; the test thread reads seen
  // only after Stop.
  FunctionRoutine routine([&](std::int32_t first, std::int32_t second) {
    std::lock_guard lock(mutex);
    seen.emplace_back(first, second);
  });
  WorkerPool pool;
  // One thread and a maximum of one means a single worker takes the items one at a time, so seen
  // must follow submission order exactly.
  ASSERT_TRUE(pool.Create(Options(1, 1)));
  // The extreme integers check that both arguments reach Run unchanged.
  ASSERT_TRUE(pool.Submit(&routine, INT32_MIN, INT32_MAX));
  // SubmitRoutine takes the routine as an integer address and otherwise queues it like Submit.
  ASSERT_TRUE(pool.SubmitRoutine(reinterpret_cast<std::uintptr_t>(&routine), -1, 0));
  for (int i = 0; i < 100; ++i) {
    ASSERT_TRUE(pool.Submit(&routine, i, 1));
  }
  ASSERT_TRUE(WaitUntil([&] { return pool.IsIdle(); }));
  ASSERT_TRUE(pool.Stop());

  // 102 is the two items above plus the hundred from the loop.
  ASSERT_EQ(seen.size(), 102u);
  EXPECT_EQ(seen[0], std::make_pair(INT32_MIN, INT32_MAX));
  EXPECT_EQ(seen[1], std::make_pair(-1, 0));
  for (int i = 0; i < 100; ++i) {
    EXPECT_EQ(seen[i + 2], std::make_pair(i, 1));
  }
}

TEST(WorkerPool, SubmitRefusesWithoutARunningPoolOrRoutine) {
  CountingRoutine routine;
  WorkerPool pool;
  EXPECT_FALSE(pool.Submit(&routine, 1, 1));
  ASSERT_TRUE(pool.Create());
  EXPECT_FALSE(pool.Submit(nullptr, 1, 1));
  EXPECT_FALSE(pool.SubmitRoutine(0, 1, 1));
  EXPECT_EQ(pool.QueuedCount(), 0);
  EXPECT_TRUE(pool.IsIdle());
  ASSERT_TRUE(pool.Stop());
  EXPECT_FALSE(pool.Submit(&routine, 1, 1));
  EXPECT_EQ(pool.QueuedCount(), 0);
  EXPECT_EQ(routine.started.load(), 0);
}

TEST(WorkerPool, GrowsUnderABurstUpToTheMaximumAndNoFurther) {
  CountingRoutine routine(false);
  WorkerPool pool;
  std::atomic<int> peakLive{0};
  // Records the highest LiveThreads any item sees, retrying the compare-exchange while its value
  // is still higher than the stored peak, then blocks on the closed gate.
  FunctionRoutine watching([&](std::int32_t first, std::int32_t second) {
    const int live = pool.LiveThreads();
    int peak = peakLive.load();
    while (live > peak && !peakLive.compare_exchange_weak(peak, live)) {
    }
    routine.Run(first, second);
  });
  // Only the maximum of 8 and a long idle time-out are set, so no added thread retires during the
  // test.
  ASSERT_TRUE(pool.Create(Options({}, 8, 600000)));
  for (int i = 0; i < 20; ++i) {
    ASSERT_TRUE(pool.Submit(&watching, i, 0));
  }
  // With twenty items and eight threads, eight items block at the gate and 12 = 20 − 8 stay
  // queued.
  ASSERT_TRUE(WaitUntil([&] { return pool.BusyCount() == 8; }));
  EXPECT_EQ(pool.LiveThreads(), 8);
  EXPECT_EQ(pool.QueuedCount(), 12);
  EXPECT_EQ(pool.IdleThreads(), 0);
  EXPECT_FALSE(pool.IsIdle());

  // More work arrives while the pool is at its maximum: still no ninth thread.
  for (int i = 0; i < 10; ++i) {
    ASSERT_TRUE(pool.Submit(&routine, 0, 0));
  }
  routine.Open();
  ASSERT_TRUE(WaitUntil([&] { return pool.IsIdle(); }));
  // 30 is the 20 watching items, each of which calls routine.Run, plus the 10 submitted directly.
  EXPECT_EQ(routine.finished.load(), 30);
  EXPECT_EQ(pool.LiveThreads(), 8);
  EXPECT_LE(peakLive.load(), 8);
  EXPECT_TRUE(pool.Stop());
}

TEST(WorkerPool, RaisingTheMaximumAddsThreadsForWaitingWork) {
  CountingRoutine routine(false);
  WorkerPool pool;
  // Ten gated items on a maximum of five leave five busy and five queued, which is the work that
  // raising the maximum should pick up.
  ASSERT_TRUE(pool.Create(Options({}, 5)));
  for (int i = 0; i < 10; ++i) {
    ASSERT_TRUE(pool.Submit(&routine, 0, 0));
  }
  ASSERT_TRUE(WaitUntil([&] { return pool.BusyCount() == 5; }));
  pool.SetMaxThreads(7);
  EXPECT_EQ(pool.MaxThreads(), 7);
  EXPECT_TRUE(WaitUntil([&] { return pool.BusyCount() == 7; }));
  // A maximum of 0 is stored as 1.
  pool.SetMaxThreads(0);
  EXPECT_EQ(pool.MaxThreads(), 1);
  routine.Open();
  ASSERT_TRUE(WaitUntil([&] { return pool.IsIdle(); }));
  EXPECT_EQ(routine.finished.load(), 10);
  ASSERT_TRUE(pool.Stop());
  // On a stopped pool, SetMaxThreads leaves the stored maximum unchanged.
  pool.SetMaxThreads(50);
  EXPECT_EQ(pool.MaxThreads(), 1);
}

TEST(WorkerPool, OnlyThreadsTheManagerAddedRetireWhenIdle) {
  CountingRoutine routine(false);
  WorkerPool pool;
  // Seven gated items need two threads beyond the five that Create starts; once the gate opens,
  // those two go idle and time out, leaving five.
  ASSERT_TRUE(pool.Create(Options({}, 7)));
  pool.SetIdleTimeout(1);  // taken as 100 ms
  for (int i = 0; i < 7; ++i) {
    ASSERT_TRUE(pool.Submit(&routine, 0, 0));
  }
  ASSERT_TRUE(WaitUntil([&] { return pool.BusyCount() == 7; }));
  routine.Open();
  ASSERT_TRUE(WaitUntil([&] { return pool.LiveThreads() == 5; }));
  // Many idle time-outs later the five threads Create started are all still there.
  std::this_thread::sleep_for(600ms);
  EXPECT_EQ(pool.LiveThreads(), 5);

  // And the pool grows again after its added threads have gone.
  CountingRoutine again(false);
  for (int i = 0; i < 7; ++i) {
    ASSERT_TRUE(pool.Submit(&again, 0, 0));
  }
  EXPECT_TRUE(WaitUntil([&] { return pool.BusyCount() == 7; }));
  again.Open();
  // All seven items are running rather than queued, so Stop returns only after each has finished.
  EXPECT_TRUE(pool.Stop());
  EXPECT_EQ(again.finished.load(), 7);
}

// Reads the calling thread's stack size through the glibc pthread_getattr_np extension, returning
// 0 when the attributes cannot be read, which fails the size checks.
std::size_t StackSizeOfThisThread() {
  pthread_attr_t attributes;
  if (pthread_getattr_np(pthread_self(), &attributes) != 0) {
    return 0;
  }
  std::size_t size = 0;
  pthread_attr_getstacksize(&attributes, &size);
  pthread_attr_destroy(&attributes);
  return size;
}

TEST(WorkerPool, WorkersGetTheStackSizeAskedFor) {
  constexpr std::size_t kMiB = 1024 * 1024;
  CountingRoutine routine(false);
  std::mutex mutex;
  std::vector<std::size_t> sizes;
  FunctionRoutine measure([&](std::int32_t first, std::int32_t second) {
    {
      std::lock_guard lock(mutex);
      sizes.push_back(StackSizeOfThisThread());
    }
    routine.Run(first, second);
  });
  WorkerPool pool;
  // The first worker starts with 3 MiB + 100; the checks below accept any size from 3 MiB up to
  // but not including 5 MiB.
  ASSERT_TRUE(pool.Create(Options(1, 2, {}, false, 3 * kMiB + 100)));
  ASSERT_TRUE(pool.Submit(&measure, 0, 0));
  ASSERT_TRUE(WaitUntil([&] { return pool.BusyCount() == 1; }));
  // The thread the manager adds next takes the size set since.
  pool.SetStackSize(5 * kMiB + 100);
  ASSERT_TRUE(pool.Submit(&measure, 1, 0));
  ASSERT_TRUE(WaitUntil([&] { return pool.BusyCount() == 2; }));
  routine.Open();
  // StopDrain returns only after both gated items finish, so sizes is complete and no longer being
  // written when it is read.
  ASSERT_TRUE(pool.Stop(StopDrain));

  ASSERT_EQ(sizes.size(), 2u);
  // The first worker must stay below 5 MiB, showing that the later SetStackSize did not change a
  // thread already running.
  EXPECT_GE(sizes[0], 3 * kMiB);
  EXPECT_LT(sizes[0], 5 * kMiB);
  EXPECT_GE(sizes[1], 5 * kMiB);
}

TEST(WorkerPool, StopDiscardDropsQueuedItems) {
  CountingRoutine routine(false);
  WorkerPool pool;
  // A single worker holds item 0 at the gate while items 1 to 9 wait in the queue.
  ASSERT_TRUE(pool.Create(Options(1, 1)));
  for (int i = 0; i < 10; ++i) {
    ASSERT_TRUE(pool.Submit(&routine, i, 0));
  }
  ASSERT_TRUE(WaitUntil([&] { return pool.BusyCount() == 1; }));

  bool stopped = false;
  // Stop runs on another thread because it blocks until the gated item returns; meanwhile the pool
  // stays in PoolStopping.
  std::thread stopper([&] { stopped = pool.Stop(StopDiscard); });
  ASSERT_TRUE(WaitUntil([&] { return pool.State() == PoolStopping; }));
  // While the pool is stopping, a second Stop, a Create and a Submit all fail.
  EXPECT_FALSE(pool.Stop());
  EXPECT_FALSE(pool.Create());
  EXPECT_FALSE(pool.Submit(&routine, 99, 0));
  routine.Open();
  stopper.join();
  EXPECT_TRUE(stopped);
  EXPECT_EQ(pool.State(), PoolStopped);
  // Only the item already running started; the nine queued ones were discarded.
  EXPECT_EQ(routine.started.load(), 1);
  EXPECT_EQ(pool.QueuedCount(), 0);
  EXPECT_EQ(pool.BusyCount(), 0);
  EXPECT_TRUE(pool.IsIdle());
  // Stop on an already stopped pool returns true.
  EXPECT_TRUE(pool.Stop());
}

TEST(WorkerPool, StopDrainRunsQueuedItemsAndThePoolStartsAgain) {
  CountingRoutine routine(false);
  WorkerPool pool;
  ASSERT_TRUE(pool.Create(Options(1, 1)));
  for (int i = 0; i < 10; ++i) {
    ASSERT_TRUE(pool.Submit(&routine, i, 0));
  }
  ASSERT_TRUE(WaitUntil([&] { return pool.BusyCount() == 1; }));
  // StopDrainNoWait returns at once with the pool still stopping, and the queued items still run
  // once the gate opens.
  ASSERT_TRUE(pool.Stop(StopDrainNoWait));
  EXPECT_EQ(pool.State(), PoolStopping);
  EXPECT_FALSE(pool.Submit(&routine, 99, 0));
  routine.Open();
  ASSERT_TRUE(WaitUntil([&] { return pool.State() == PoolStopped; }));
  // 10 is the one running item plus the nine that were queued.
  EXPECT_EQ(routine.finished.load(), 10);

  // The pool can be created again after a drain, and it starts with an empty queue.
  ASSERT_TRUE(pool.Create(Options(2, 2)));
  EXPECT_EQ(pool.QueuedCount(), 0);
  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE(pool.Submit(&routine, i, 0));
  }
  EXPECT_TRUE(pool.Stop(StopDrain));
  // 15 is ten from the first run plus five here; the gate is already open, so these items run
  // straight through.
  EXPECT_EQ(routine.finished.load(), 15);
}

TEST(WorkerPool, StopGivesUpAfterItsTimeOutAndThePoolStillStops) {
  for (const bool pumping : {false, true}) {
    SCOPED_TRACE(pumping);
    CountingRoutine routine(false);
    WorkerPool pool;
    ASSERT_TRUE(pool.Create(Options(2)));
    ASSERT_TRUE(pool.Submit(&routine, 0, 0));
    ASSERT_TRUE(WaitUntil([&] { return pool.BusyCount() == 1; }));
    // A 50 ms limit ends Stop before the gated item finishes, so Stop returns false and the pool
    // stays stopping, with and without pumping. It reaches PoolStopped by itself once the item
    // returns.
    EXPECT_FALSE(pool.Stop(StopDiscard, 50, pumping));
    EXPECT_EQ(pool.State(), PoolStopping);
    routine.Open();
    EXPECT_TRUE(WaitUntil([&] { return pool.State() == PoolStopped; }));
    EXPECT_TRUE(pool.Stop());
  }
}

TEST(WorkerPool, UnknownStopModeDiscards) {
  CountingRoutine routine(false);
  WorkerPool pool;
  ASSERT_TRUE(pool.Create(Options(1, 1)));
  ASSERT_TRUE(pool.Submit(&routine, 0, 0));
  ASSERT_TRUE(pool.Submit(&routine, 1, 0));
  ASSERT_TRUE(WaitUntil([&] { return pool.BusyCount() == 1; }));
  // The gate opens only after Stop has begun, so item 1 is still queued when Stop decides what to
  // do with it.
  std::thread opener([&] {
    WaitUntil([&] { return pool.State() == PoolStopping; });
    routine.Open();
  });
  // Mode 7 is not one of the named modes; the queued second item never runs, so the pool discards
  // as StopDiscard does.
  EXPECT_TRUE(pool.Stop(static_cast<StopMode>(7)));
  opener.join();
  EXPECT_EQ(routine.finished.load(), 1);
}

TEST(WorkerPool, PauseHoldsTakenItemsAsQueued) {
  CountingRoutine routine;
  WorkerPool pool;
  pool.Pause();  // no effect on a stopped pool
  // On a stopped pool, WaitWhilePaused returns false even though nothing is paused.
  EXPECT_FALSE(pool.WaitWhilePaused(0));
  ASSERT_TRUE(pool.Create(Options(2, 2)));
  pool.Pause();
  // On a paused pool, WaitWhilePaused gives up after its 20 ms and returns false; after Resume it
  // returns true.
  EXPECT_FALSE(pool.WaitWhilePaused(20));
  for (int i = 0; i < 4; ++i) {
    ASSERT_TRUE(pool.Submit(&routine, i, 0));
  }
  // Nothing may run while paused; a while later the held items still show as queued.
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(routine.started.load(), 0);
  EXPECT_EQ(pool.QueuedCount(), 4);
  EXPECT_EQ(pool.BusyCount(), 0);
  EXPECT_FALSE(pool.IsIdle());

  pool.Resume();
  EXPECT_TRUE(pool.WaitWhilePaused());
  ASSERT_TRUE(WaitUntil([&] { return pool.IsIdle(); }));
  EXPECT_EQ(routine.finished.load(), 4);
  EXPECT_TRUE(pool.Stop());
}

TEST(WorkerPool, StopReleasesAPausedPool) {
  for (const StopMode mode : {StopDiscard, StopDrain}) {
    SCOPED_TRACE(mode);
    CountingRoutine routine;
    WorkerPool pool;
    ASSERT_TRUE(pool.Create(Options(2, 2)));
    pool.Pause();
    for (int i = 0; i < 4; ++i) {
      ASSERT_TRUE(pool.Submit(&routine, i, 0));
    }
    EXPECT_TRUE(pool.Stop(mode));
    // Stop ends the pause in both modes: StopDrain runs all four held items, and StopDiscard runs
    // none.
    EXPECT_EQ(routine.finished.load(), mode == StopDrain ? 4 : 0);
  }
}

// A worker that writes to the window waits for the UI thread to serve the call, like a
// synchronous control call; only the UI thread's event pump serves it.
class UiCalls {
 public:
  // Blocks the worker until Serve sets its event; the event lives in this stack frame, so Call
  // cannot return before Serve has set it.
  void Call() {
    Event served(true, false);
    {
      std::lock_guard lock(mutex_);
      pending_.push_back(&served);
    }
    served.Wait();
  }
  // Releases every pending call and counts one pump, even when nothing was pending.
  void Serve() {
    std::lock_guard lock(mutex_);
    for (Event* call : pending_) {
      call->Set();
    }
    pending_.clear();
    ++pumps;
  }
  int Pending() {
    std::lock_guard lock(mutex_);
    return static_cast<int>(pending_.size());
  }
  std::atomic<int> pumps{0};

 private:
  std::mutex mutex_;
  std::vector<Event*> pending_;
};

TEST(WorkerPool, StopWithPumpingServesWorkersThatWaitForTheUiThread) {
  UiCalls ui;
  std::atomic<int> done{0};
  FunctionRoutine writesRow([&](std::int32_t, std::int32_t) {
    ui.Call();
    ++done;
  });
  // The constructor's callback is the pump that Stop and WaitTaskFinished run when asked to pump;
  // here it serves the pending UI calls.
  WorkerPool pool([&] { ui.Serve(); });
  ASSERT_TRUE(pool.Create(Options(4, 4, {}, true)));
  for (int i = 0; i < 8; ++i) {
    ASSERT_TRUE(pool.Submit(&writesRow, i, 0));
  }
  // All four workers now wait in Call, and only the pump that Stop runs can release them.
  ASSERT_TRUE(WaitUntil([&] { return ui.Pending() == 4; }));
  EXPECT_TRUE(pool.Stop(StopDiscard, 0, kPumpEvents));
  // 4 is the items already running; the four still queued were discarded, and at least one pump
  // ran.
  EXPECT_EQ(done.load(), 4);
  EXPECT_GT(ui.pumps.load(), 0);
}

TEST(WorkerPool, StopFromInsideAnItemDoesNotWaitForItself) {
  WorkerPool pool;
  std::atomic<int> result{-1};
  // Stop called from a worker returns true instead of waiting for the thread it runs on.
  FunctionRoutine stopping([&](std::int32_t, std::int32_t) { result = pool.Stop() ? 1 : 0; });
  ASSERT_TRUE(pool.Create());
  ASSERT_TRUE(pool.Submit(&stopping, 0, 0));
  ASSERT_TRUE(WaitUntil([&] { return pool.State() == PoolStopped; }));
  EXPECT_EQ(result.load(), 1);
}

TEST(WorkerPool, TaskFinishedWaits) {
  WorkerPool pool;
  // Before Create the signal has no effect, so the wait after it fails at once.
  pool.SignalTaskFinished();
  EXPECT_FALSE(pool.WaitTaskFinished(0));
  ASSERT_TRUE(pool.Create());
  // After Create one signal satisfies one wait, and the next wait times out after 30 ms.
  pool.SignalTaskFinished();
  EXPECT_TRUE(pool.WaitTaskFinished(0));
  EXPECT_FALSE(pool.WaitTaskFinished(30));

  CountingRoutine routine;
  ASSERT_TRUE(pool.Submit(&routine, 0, 0));
  // Finishing an item signals that a task finished, so this wait returns well within its 60 s.
  EXPECT_TRUE(pool.WaitTaskFinished(60000));
  EXPECT_EQ(routine.finished.load(), 1);

  int pumps = 0;
  WorkerPool pumping([&] { ++pumps; });
  ASSERT_TRUE(pumping.Create());
  // Passing true makes the wait run the pump callback while it waits, so pumps rises even though
  // the wait times out.
  EXPECT_FALSE(pumping.WaitTaskFinished(30, true));
  EXPECT_GT(pumps, 0);
  ASSERT_TRUE(pumping.Submit(&routine, 0, 0));
  EXPECT_TRUE(pumping.WaitTaskFinished(kNoTimeLimit, true));
}

TEST(WorkerPool, WaitersWithoutLimitReturnWhenThePoolStops) {
  WorkerPool pool;
  ASSERT_TRUE(pool.Create());
  std::atomic<int> returned{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 3; ++i) {
    waiters.emplace_back([&] {
      pool.WaitTaskFinished();
      ++returned;
    });
  }
  // Pausing with no items still makes WaitWhilePaused block, so this extra waiter also depends on
  // Stop to return.
  pool.Pause();
  std::thread pausedWaiter([&] {
    pool.WaitWhilePaused();
    ++returned;
  });
  // The sleep lets the waiters start waiting before Stop, which must release all four or the joins
  // hang.
  std::this_thread::sleep_for(50ms);
  EXPECT_TRUE(pool.Stop());
  for (std::thread& waiter : waiters) {
    waiter.join();
  }
  pausedWaiter.join();
  EXPECT_EQ(returned.load(), 4);
}

TEST(WorkerPool, IsNeverIdleWhileAnItemSubmitsItsSuccessor) {
  // Each item submits the next before it returns, so the pool must not report idle while an item
  // is still busy, even with an empty queue; 20000 links give many chances to catch that.
  constexpr int kChain = 20000;
  WorkerPool pool;
  std::atomic<int> ran{0};
  // self is filled in after chain exists, because the lambda cannot name the routine it is being
  // passed to.
  WorkRoutine* self = nullptr;
  FunctionRoutine chain([&](std::int32_t index, std::int32_t) {
    ++ran;
    if (index < kChain) {
      pool.Submit(self, index + 1, 0);
    }
  });
  self = &chain;
  ASSERT_TRUE(pool.Create());
  ASSERT_TRUE(pool.Submit(&chain, 1, 0));
  int idleSightings = 0;
  const auto deadline = std::chrono::steady_clock::now() + 120s;
  // Polls in a busy loop rather than sleeping, so short idle windows are more likely to be caught.
  while (ran.load() < kChain && std::chrono::steady_clock::now() < deadline) {
    if (pool.IsIdle() && ran.load() < kChain) {
      ++idleSightings;
    }
  }
  EXPECT_EQ(ran.load(), kChain);
  EXPECT_EQ(idleSightings, 0);
  EXPECT_TRUE(pool.Stop());
}

TEST(WorkerPool, DestroyingARunningPoolEndsEveryThread) {
  // Sanitizers start a helper thread with the first thread; let that happen first.
  std::thread([] {}).join();
  const int before = ThreadsInProcess();
  std::atomic<int> inside{0};
  FunctionRoutine slow([&](std::int32_t, std::int32_t) {
    ++inside;
    std::this_thread::sleep_for(5ms);
    --inside;
  });
  {
    WorkerPool pool;
    ASSERT_TRUE(pool.Create(Options({}, 12, 100)));
    for (int i = 0; i < 200; ++i) {
      ASSERT_TRUE(pool.Submit(&slow, i, 0));
    }
    ASSERT_TRUE(WaitUntil([&] { return pool.LiveThreads() > 5; }));
  }
  EXPECT_EQ(inside.load(), 0);
  // A joined thread can linger in /proc for a moment; one the pool left behind stays there.
  EXPECT_TRUE(WaitUntil([&] { return ThreadsInProcess() == before; }));

  {
    // Destruction is also checked on a paused pool, on one already draining without waiting, and
    // on one never created; none may leave a thread behind.
    WorkerPool paused;
    ASSERT_TRUE(paused.Create());
    paused.Pause();
    ASSERT_TRUE(paused.Submit(&slow, 0, 0));
  }
  {
    WorkerPool stopping;
    ASSERT_TRUE(stopping.Create());
    ASSERT_TRUE(stopping.Submit(&slow, 0, 0));
    ASSERT_TRUE(stopping.Stop(StopDrainNoWait));
  }
  { WorkerPool neverCreated; }
  EXPECT_TRUE(WaitUntil([&] { return ThreadsInProcess() == before; }));
}

TEST(WorkerPool, RunsEveryItemExactlyOnceUnderLoad) {
  constexpr int kItems = 100000;
  constexpr int kThreads = 99;
  // One counter per index catches both lost and repeated items.
  std::vector<std::atomic<int>> runs(kItems);
  WorkerPool pool;
  std::atomic<int> total{0};
  WorkRoutine* self = nullptr;
  // Even items come from two submitting threads; each submits its odd neighbour from the
  // worker, as a retry does.
  FunctionRoutine count([&](std::int32_t index, std::int32_t) {
    ++runs[index];
    if (index % 2 == 0) {
      pool.Submit(self, index + 1, 0);
    }
    ++total;
  });
  self = &count;
  // All 99 threads start at once with no room to grow, so LiveThreads must stay at 99 throughout
  // the load.
  ASSERT_TRUE(pool.Create(Options(kThreads, kThreads)));
  ASSERT_TRUE(WaitUntil([&] { return pool.LiveThreads() == kThreads; }));
  const auto submitRange = [&](int from, int to) {
    for (int i = from; i < to; i += 2) {
      pool.Submit(&count, i, 0);
    }
  };
  // Two submitters split the even indices: the other thread takes 50000 to 99998 and this one
  // takes 0 to 49998.
  std::thread other(submitRange, kItems / 2, kItems);
  submitRange(0, kItems / 2);
  other.join();
  // total counts finished runs, so it reaches 100000 only after every even item and its odd
  // successor have run.
  ASSERT_TRUE(WaitUntil([&] { return total.load() == kItems; }, 240s));
  ASSERT_TRUE(WaitUntil([&] { return pool.IsIdle(); }));
  EXPECT_EQ(pool.LiveThreads(), kThreads);
  EXPECT_TRUE(pool.Stop(StopDrain));

  int wrong = 0;
  for (int i = 0; i < kItems; ++i) {
    if (runs[i].load() != 1) {
      ++wrong;
    }
  }
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(total.load(), kItems);
}

TEST(NowMilliseconds, AdvancesWithTime) {
  const std::int64_t before = NowMilliseconds();
  std::this_thread::sleep_for(50ms);
  const std::int64_t after = NowMilliseconds();
  // The lower bound allows one millisecond less than the sleep, and the upper bound only rejects a
  // clock that is far off.
  EXPECT_GE(after - before, 49);
  EXPECT_LT(after - before, 60000);
}

}  // namespace
}  // namespace vantrel
