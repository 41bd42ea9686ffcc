#pragma once

// The pool of worker threads that runs a download's work items. Items travel first in, first
// out through a completion port; the pool starts a fixed number of threads, a manager thread
// adds more up to a maximum while items outnumber threads, and the threads it added retire
// after an idle time-out. A run gate pauses the workers, and Stop ends them with one stop
// packet per thread.
//
// Ownership: the application object owns the one pool and passes it by reference; a work
// routine object is the caller's and must outlive every item that names it. Destroying the
// pool stops it, discarding queued items, and returns only once every thread it started has
// ended, so no thread outlives the pool.
//
// Threading: every member may be called from any thread. Work items may call Submit, Pause,
// Resume, the accessors and Stop (which then does not wait, since a worker cannot wait for its
// own exit). The destructor must not run on a worker thread. The counters are atomics read
// without a lock; a value may be a moment old.

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "engine/completion_port.h"
#include "engine/event.h"

namespace vantrel {

enum PoolState : int { PoolStopped = 0, PoolRunning = 1, PoolStarting = 2, PoolStopping = 3 };

enum StopMode : int {
  StopDiscard = 0,        // queued items are dropped; Stop waits for the threads to end
  StopDrain = 1,          // queued items run first; Stop waits
  StopDiscardNoWait = 2,  // as StopDiscard, returning once the stop packets are posted
  StopDrainNoWait = 3,    // as StopDrain, returning once the stop packets are posted
};

// Whether a wait serves the caller's window events meanwhile, as it must on the UI thread.
inline constexpr bool kPumpEvents = true;
inline constexpr bool kNoPumping = false;

// What a work item runs: Run is called on a worker thread with the item's two integers.
class WorkRoutine {
 public:
  virtual ~WorkRoutine() = default;
  virtual void Run(std::int32_t first, std::int32_t second) = 0;
};

// A WorkRoutine over any callable taking the two integers.
template <typename Function>
class FunctionRoutine final : public WorkRoutine {
 public:
  explicit FunctionRoutine(Function function) : function_(std::move(function)) {}
  void Run(std::int32_t first, std::int32_t second) override { function_(first, second); }

 private:
  Function function_;
};

// One queued item: a routine and its two integers.
struct WorkItem {
  WorkRoutine* routine = nullptr;
  std::int32_t first = 0;
  std::int32_t second = 0;
};

// The arguments of Create; a value left out takes the default noted.
struct PoolOptions {
  std::optional<int> initialThreads;  // 5; raised to 1
  std::optional<int> maxThreads;      // 20; raised to the initial thread count
  std::optional<int> idleTimeoutMs;   // 10000; raised to 100
  bool pumpMessages = false;          // pump the caller's events while Create waits
  // 0, the system's default; below 8192 becomes 8192, else rounded down to a multiple of
  // 4096. A reservation: the platform's minimum applies.
  std::optional<int> stackSize;
};

class WorkerPool {
 public:
  // `pumpEvents` handles the calling thread's pending window events; the waits asked to pump
  // call it between their short waits. On the UI thread it keeps the window alive, elsewhere
  // it should do nothing. Empty means no pumping.
  explicit WorkerPool(std::function<void()> pumpEvents = {});
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Starts the manager and the initial threads. False when the pool was not stopped or no
  // worker could be started; the pool is then stopped again.
  bool Create(const PoolOptions& options = {});

  // Stops a running pool; a paused pool is released first. The waiting modes return true once
  // every worker has ended and been joined, the others once the stop packets are posted. True
  // at once for a stopped pool; false for a pool that is starting or already stopping, and
  // when the time-out (> 0 ms; 0 or less is no limit) passes first, the pool then going on to
  // stop by itself. A mode outside StopMode counts as StopDiscard. With pumpMessages the wait
  // pumps the caller's events: use it on the UI thread whenever items may be running.
  bool Stop(StopMode mode = StopDiscard, int timeoutMs = 0, bool pumpMessages = false);

  // Close or open the run gate: a paused worker holds the one item it took, which still
  // counts as queued. Only while running.
  void Pause();
  void Resume();
  // False unless running; otherwise whether the gate was open within the time-out (negative:
  // no limit).
  bool WaitWhilePaused(int timeoutMs = kNoTimeLimit);

  // Queues the item behind every queued item. False, posting nothing, unless the pool is
  // running or when the routine is null. SubmitRoutine takes the routine's address.
  bool Submit(WorkRoutine* routine, std::int32_t first, std::int32_t second);
  bool SubmitRoutine(std::uintptr_t routineAddress, std::int32_t first, std::int32_t second);

  // The task-finished event is set after every item. Both do nothing (false) unless running;
  // a wait also ends, false, when the pool stops.
  bool WaitTaskFinished(int timeoutMs = kNoTimeLimit, bool pumpMessages = false);
  void SignalTaskFinished();

  int IdleThreads() const { return liveCount_.load() - busyCount_.load(); }
  int BusyCount() const { return busyCount_.load(); }
  int QueuedCount() const { return queuedCount_.load(); }
  int LiveThreads() const { return liveCount_.load(); }
  int MaxThreads() const { return maxThreads_.load(); }
  // Nothing queued and nothing running.
  bool IsIdle() const { return inHandCount_.load() == 0; }
  PoolState State() const { return static_cast<PoolState>(state_.load()); }

  // Only while running. SetMaxThreads takes 1 for n <= 0 and wakes the manager when items are
  // waiting; SetIdleTimeout raises its value to 100 ms; SetStackSize takes 8192 for a
  // non-zero value below it and otherwise rounds down to a multiple of 8192.
  void SetMaxThreads(int n);
  void SetIdleTimeout(int milliseconds);
  void SetStackSize(int bytes);

 private:
  static void* WorkerEntry(void* pool);
  static void* AddedWorkerEntry(void* pool);
  static void* ManagerEntry(void* pool);
  // Whether a worker is one of the initial threads or one the manager added, which retires
  // when idle.
  static constexpr bool kAddedWorker = true;
  static constexpr bool kInitialWorker = false;
  void WorkerMain(bool added);
  void FinishWorker();
  void ManagerMain();

  bool GrowthWanted() const;
  // Starts a worker; one the manager adds starts only while the pool runs.
  bool StartWorker(bool added);
  bool StartThread(void* (*entry)(void*), std::size_t stackSize, pthread_t& thread);
  // Joins the manager within the time-out (negative: no limit); a manager that has not
  // ended is left to be joined later.
  void JoinManager(int timeoutMs, bool pumpMessages);
  // Joins every thread that has ended its routine.
  void JoinFinished();
  // Blocks until no worker thread is left, then joins every thread.
  void JoinAll();
  void Pump(bool pumpMessages);
  // Zeroes the thread and item counts, between runs.
  void ResetCounts();

  std::function<void()> pumpEvents_;

  std::atomic<int> state_{PoolStopped};
  std::atomic<int> accepting_{0};
  std::atomic<int> liveCount_{0};
  std::atomic<int> busyCount_{0};
  std::atomic<int> queuedCount_{0};
  // Items queued or running, as one count: a worker moves an item from queued to busy, and an
  // item submits its follow-up before it ends, so this never reads 0 while work remains.
  std::atomic<int> inHandCount_{0};
  // Workers started and not yet counted live: a stale thread-started signal can wake the
  // manager before its new thread reports in, and growth must not overshoot the maximum.
  std::atomic<int> startingCount_{0};
  std::atomic<int> maxThreads_{0};
  std::atomic<int> idleTimeoutMs_{10000};
  std::atomic<int> stackSize_{0};

  CompletionPort port_;
  Event workPosted_{false, false};
  Event threadStarted_{false, false};
  Event taskFinished_{false, false};
  Event runGate_{true, true};
  Event managerEnded_{true, false};

  // Held by Submit, Pause and Resume around their state test and by Stop while it leaves the
  // running state: no item is posted behind the stop packets and no pause closes the gate
  // Stop opened. A plain mutex, because a reader-preferring lock could keep Stop out for as
  // long as workers go on submitting.
  std::mutex transition_;

  // Thread bookkeeping. Every thread is joinable; a worker records itself as finished as its
  // last act, and whoever next needs the threads gone joins it.
  std::mutex threadsMutex_;
  std::condition_variable threadsDone_;
  int workerThreads_ = 0;  // started and not yet finished
  std::vector<pthread_t> finished_;
  std::optional<pthread_t> manager_;
};

}  // namespace vantrel
