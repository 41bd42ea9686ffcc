#include "engine/worker_pool.h"

#include <algorithm>
#include <cstddef>

#include "engine/now_milliseconds.h"

namespace vantrel {
namespace {

// The packet that ends one worker; no routine can sit at this odd address.
constexpr std::uint32_t kStopBytes = 0xFFFFFFFF;
constexpr std::uintptr_t kStopKey = 0xFFFFFFFF;
constexpr std::uintptr_t kStopOverlapped = 0xFFFFFFFE;

// A requested stack size is a reservation with a floor: this platform refuses stacks below
// PTHREAD_STACK_MIN, and the work (TLS handshakes, sanitizer frames) needs far more than
// the 8 KiB the size rules allow. Untouched stack pages cost nothing.
constexpr std::size_t kStackFloor = 512 * 1024;
constexpr std::size_t kManagerStackSize = 256 * 1024;

// Stop gives the manager 21 waits of 20 ms to end before it moves on.
constexpr int kManagerWaitRounds = 21;
constexpr int kPollMs = 20;

thread_local const WorkerPool* currentPool = nullptr;

}  // namespace

WorkerPool::WorkerPool(std::function<void()> pumpEvents) : pumpEvents_(std::move(pumpEvents)) {}

WorkerPool::~WorkerPool() {
  Stop(StopDiscardNoWait);
  JoinAll();
}

void WorkerPool::ResetCounts() {
  liveCount_ = 0;
  busyCount_ = 0;
  queuedCount_ = 0;
  inHandCount_ = 0;
  startingCount_ = 0;
}

bool WorkerPool::Create(const PoolOptions& options) {
  int expected = PoolStopped;
  if (!state_.compare_exchange_strong(expected, PoolStarting)) {
    return false;
  }
  // The previous run's workers have finished their routines; its manager may still be on its
  // way out (Stop stops waiting for it). Join them all before the events are reused.
  workPosted_.Set();
  runGate_.Set();
  JoinManager(kNoTimeLimit, kNoPumping);
  JoinFinished();

  const int initial = std::max(options.initialThreads.value_or(5), 1);
  maxThreads_ = std::max(options.maxThreads.value_or(20), initial);
  idleTimeoutMs_ = std::max(options.idleTimeoutMs.value_or(10000), 100);
  const int stack = options.stackSize.value_or(0);
  stackSize_ = stack == 0 ? 0 : (stack < 8192 ? 8192 : stack / 4096 * 4096);

  port_.Clear();
  workPosted_.Reset();
  threadStarted_.Reset();
  taskFinished_.Reset();
  runGate_.Set();
  managerEnded_.Reset();
  accepting_ = 1;
  ResetCounts();

  {
    std::lock_guard lock(threadsMutex_);
    pthread_t manager;
    if (!StartThread(&WorkerPool::ManagerEntry, kManagerStackSize, manager)) {
      accepting_ = 0;
      state_ = PoolStopped;
      return false;
    }
    manager_ = manager;
  }

  int started = 0;
  int failures = 0;
  for (int i = 0; i < initial; ++i) {
    if (StartWorker(kInitialWorker)) {
      ++started;
      failures = 0;
    } else {
      ++failures;
    }
    Pump(options.pumpMessages);
    if (failures > 4) {
      break;
    }
  }
  if (started > 0) {
    while (liveCount_.load() < started && threadStarted_.Wait(started * 2 + 1000)) {
      Pump(options.pumpMessages);
    }
  }

  if (liveCount_.load() == 0) {
    // No worker reported in. Any that start late take a stop packet and end at once, and the
    // manager ends on seeing the pool is not running; both are joined before the pool counts
    // as stopped, so none of them meets the next run.
    accepting_ = 0;
    for (int i = 0; i < started; ++i) {
      port_.Post({kStopBytes, kStopKey, kStopOverlapped});
    }
    workPosted_.Set();
    JoinAll();
    port_.Clear();
    ResetCounts();
    state_ = PoolStopped;
    return false;
  }
  state_ = PoolRunning;
  return true;
}

bool WorkerPool::Stop(StopMode mode, int timeoutMs, bool pumpMessages) {
  if (mode < StopDiscard || mode > StopDrainNoWait) {
    mode = StopDiscard;
  }
  {
    std::lock_guard lock(transition_);
    int expected = PoolRunning;
    if (!state_.compare_exchange_strong(expected, PoolStopping)) {
      return expected == PoolStopped;
    }
  }
  if (mode == StopDiscard || mode == StopDiscardNoWait) {
    accepting_ = 0;
  }
  taskFinished_.Set();
  threadStarted_.Set();
  workPosted_.Set();
  runGate_.Set();

  JoinManager(kManagerWaitRounds * kPollMs, pumpMessages);
  while (threadStarted_.Wait(0)) {
  }

  // One packet per worker thread and one to spare. Counting started threads rather than the
  // live count includes workers that have not reported in yet; the manager can add no more.
  int threads = 0;
  {
    std::lock_guard lock(threadsMutex_);
    threads = workerThreads_;
  }
  for (int i = 0; i <= threads; ++i) {
    port_.Post({kStopBytes, kStopKey, kStopOverlapped});
    if (i > 0 && i % 100 == 0) {
      Pump(pumpMessages);
    }
  }

  // A worker cannot wait for its own exit.
  if (mode == StopDiscardNoWait || mode == StopDrainNoWait || currentPool == this) {
    return true;
  }
  const std::int64_t start = NowMilliseconds();
  while (state_.load() == PoolStopping) {
    if (timeoutMs > 0 && NowMilliseconds() - start > timeoutMs) {
      return false;
    }
    // The last worker sets the event after the state has changed; the short wait is a guard
    // against a signal taken by someone else.
    threadStarted_.Wait(kPollMs);
    Pump(pumpMessages);
  }
  JoinFinished();
  return true;
}

void WorkerPool::Pause() {
  std::lock_guard lock(transition_);
  if (state_.load() == PoolRunning) {
    runGate_.Reset();
  }
}

void WorkerPool::Resume() {
  std::lock_guard lock(transition_);
  if (state_.load() == PoolRunning) {
    runGate_.Set();
  }
}

bool WorkerPool::WaitWhilePaused(int timeoutMs) {
  if (state_.load() != PoolRunning) {
    return false;
  }
  return runGate_.Wait(timeoutMs);
}

bool WorkerPool::Submit(WorkRoutine* routine, std::int32_t first, std::int32_t second) {
  return SubmitRoutine(reinterpret_cast<std::uintptr_t>(routine), first, second);
}

bool WorkerPool::SubmitRoutine(std::uintptr_t routineAddress, std::int32_t first,
                               std::int32_t second) {
  std::lock_guard lock(transition_);
  if (state_.load() != PoolRunning || routineAddress == 0 || routineAddress == kStopOverlapped) {
    return false;
  }
  ++queuedCount_;
  ++inHandCount_;
  const CompletionPacket packet{static_cast<std::uint32_t>(first),
                                static_cast<std::uintptr_t>(static_cast<std::uint32_t>(second)),
                                routineAddress};
  const bool posted = port_.Post(packet);
  if (!posted) {
    --queuedCount_;
    --inHandCount_;
  }
  if (GrowthWanted()) {
    workPosted_.Set();
  }
  return posted;
}

bool WorkerPool::WaitTaskFinished(int timeoutMs, bool pumpMessages) {
  if (state_.load() != PoolRunning) {
    return false;
  }
  const std::int64_t start = NowMilliseconds();
  for (;;) {
    Pump(pumpMessages);
    int slice = kPollMs;
    if (timeoutMs >= 0 && !pumpMessages) {
      const std::int64_t left = timeoutMs - (NowMilliseconds() - start);
      slice = static_cast<int>(std::clamp<std::int64_t>(left, 0, kPollMs));
    }
    if (taskFinished_.Wait(slice)) {
      return true;
    }
    if (timeoutMs >= 0 && NowMilliseconds() - start >= timeoutMs) {
      return false;
    }
    // A stopped pool finishes no more items; without this a second waiter would wait forever.
    if (state_.load() != PoolRunning) {
      return false;
    }
  }
}

void WorkerPool::SignalTaskFinished() {
  if (state_.load() == PoolRunning) {
    taskFinished_.Set();
  }
}

void WorkerPool::SetMaxThreads(int n) {
  if (state_.load() != PoolRunning) {
    return;
  }
  maxThreads_ = n <= 0 ? 1 : n;
  if (GrowthWanted()) {
    workPosted_.Set();
  }
}

void WorkerPool::SetIdleTimeout(int milliseconds) {
  if (state_.load() == PoolRunning) {
    idleTimeoutMs_ = std::max(milliseconds, 100);
  }
}

void WorkerPool::SetStackSize(int bytes) {
  if (state_.load() == PoolRunning) {
    stackSize_ = bytes != 0 && bytes < 8192 ? 8192 : bytes / 8192 * 8192;
  }
}

void* WorkerPool::WorkerEntry(void* pool) {
  static_cast<WorkerPool*>(pool)->WorkerMain(kInitialWorker);
  return nullptr;
}

void* WorkerPool::AddedWorkerEntry(void* pool) {
  static_cast<WorkerPool*>(pool)->WorkerMain(kAddedWorker);
  return nullptr;
}

void* WorkerPool::ManagerEntry(void* pool) {
  static_cast<WorkerPool*>(pool)->ManagerMain();
  return nullptr;
}

void WorkerPool::WorkerMain(bool added) {
  currentPool = this;
  ++liveCount_;
  --startingCount_;
  if (state_.load() != PoolStopping) {
    threadStarted_.Set();
  }
  for (;;) {
    CompletionPacket packet;
    const bool took = port_.Dequeue(packet, added ? idleTimeoutMs_.load() : kNoTimeLimit);
    // An item taken while paused is held here and still counts as queued.
    runGate_.Wait();
    if (accepting_.load() != 1 || !took || packet.overlapped == kStopOverlapped) {
      break;
    }
    const WorkItem item{reinterpret_cast<WorkRoutine*>(packet.overlapped),
                        static_cast<std::int32_t>(packet.bytes),
                        static_cast<std::int32_t>(static_cast<std::uint32_t>(packet.key))};
    ++busyCount_;
    --queuedCount_;
    item.routine->Run(item.first, item.second);
    --busyCount_;
    --inHandCount_;
    taskFinished_.Set();
  }
  FinishWorker();
}

void WorkerPool::FinishWorker() {
  std::lock_guard lock(threadsMutex_);
  --liveCount_;
  finished_.push_back(pthread_self());
  if (--workerThreads_ > 0) {
    return;
  }
  // The last worker closes the run: spare stop packets and discarded items go, the counts
  // restart, and the state changes before anyone is woken, so a woken Stop sees it. Only a
  // stopping pool becomes stopped here; a Create that failed finishes its own clean-up.
  port_.Clear();
  accepting_ = 0;
  ResetCounts();
  int expected = PoolStopping;
  state_.compare_exchange_strong(expected, PoolStopped);
  taskFinished_.Set();
  runGate_.Set();
  workPosted_.Set();
  threadStarted_.Set();
  threadsDone_.notify_all();
}

void WorkerPool::ManagerMain() {
  workPosted_.Wait();
  int failures = 0;
  while (state_.load() == PoolRunning) {
    JoinFinished();
    if (GrowthWanted()) {
      if (StartWorker(kAddedWorker)) {
        failures = 0;
        threadStarted_.Wait(liveCount_.load() * 2 + 1000);
      } else if (++failures > 4) {
        maxThreads_ = liveCount_.load();
        failures = 0;
      }
    } else {
      workPosted_.Wait();
    }
    runGate_.Wait();
  }
  managerEnded_.Set();
}

bool WorkerPool::GrowthWanted() const {
  const int live = liveCount_.load() + startingCount_.load();
  return live < maxThreads_.load() && busyCount_.load() + queuedCount_.load() - live > 0;
}

bool WorkerPool::StartWorker(bool added) {
  std::lock_guard lock(threadsMutex_);
  // Checked under the lock Stop counts the threads under, so every thread the manager adds
  // gets its stop packet.
  if (added && state_.load() != PoolRunning) {
    return false;
  }
  pthread_t thread;
  if (!StartThread(added ? &WorkerPool::AddedWorkerEntry : &WorkerPool::WorkerEntry,
                   static_cast<std::size_t>(stackSize_.load()), thread)) {
    return false;
  }
  ++workerThreads_;
  ++startingCount_;
  return true;
}

bool WorkerPool::StartThread(void* (*entry)(void*), std::size_t stackSize, pthread_t& thread) {
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) {
    return false;
  }
  bool ok = true;
  if (stackSize != 0) {
    ok = pthread_attr_setstacksize(&attributes, std::max(stackSize, kStackFloor)) == 0;
  }
  ok = ok && pthread_create(&thread, &attributes, entry, this) == 0;
  pthread_attr_destroy(&attributes);
  return ok;
}

void WorkerPool::JoinManager(int timeoutMs, bool pumpMessages) {
  std::optional<pthread_t> manager;
  {
    std::lock_guard lock(threadsMutex_);
    manager.swap(manager_);
  }
  if (!manager) {
    return;
  }
  if (timeoutMs >= 0) {
    bool ended = false;
    for (int waited = 0; !ended && waited < timeoutMs; waited += kPollMs) {
      ended = managerEnded_.Wait(kPollMs);
      if (!ended) {
        Pump(pumpMessages);
      }
    }
    if (!ended) {
      // It ends soon: it only waits on events Stop has set or on its bounded wait for a new
      // thread. Whoever next joins finished threads joins it.
      std::lock_guard lock(threadsMutex_);
      finished_.push_back(*manager);
      return;
    }
  }
  pthread_join(*manager, nullptr);
}

void WorkerPool::JoinFinished() {
  std::vector<pthread_t> ended;
  {
    std::lock_guard lock(threadsMutex_);
    ended.swap(finished_);
    // The manager joins retired workers; it may find itself here when Stop gave up on it.
    const pthread_t self = pthread_self();
    const auto own = std::find_if(ended.begin(), ended.end(),
                                  [&](pthread_t thread) { return pthread_equal(thread, self); });
    if (own != ended.end()) {
      finished_.push_back(*own);
      ended.erase(own);
    }
  }
  for (const pthread_t thread : ended) {
    pthread_join(thread, nullptr);
  }
}

void WorkerPool::JoinAll() {
  {
    std::unique_lock lock(threadsMutex_);
    threadsDone_.wait(lock, [this] { return workerThreads_ == 0; });
  }
  JoinManager(kNoTimeLimit, kNoPumping);
  JoinFinished();
}

void WorkerPool::Pump(bool pumpMessages) {
  if (pumpMessages && pumpEvents_) {
    pumpEvents_();
  }
}

}  // namespace vantrel
