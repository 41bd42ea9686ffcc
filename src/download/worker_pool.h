#pragma once

// The threads that run one download's jobs: exactly the number asked for, started at once and
// ended by Stop. Jobs run first in, first out; a job submitted with a delay (a retry) waits in
// the pool's timetable, holding no thread, until it is due. Pause holds jobs that have not
// started; Stop drops every job not started, asks the running ones to end through their stop
// token and waits for them.
//
// Threading: Submit, SubmitAfter, Pause, Resume and the counts may be called from any thread,
// jobs included. Stop and the destructor must not run on one of the pool's threads (a thread
// cannot wait for itself).

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <vector>

namespace vantrel {

// A job gets the pool's stop token: true once Stop asked every job to end.
using PoolJob = std::function<void(std::stop_token)>;

inline constexpr int kMinThreads = 1;
inline constexpr int kMaxThreads = 99;

class WorkerPool {
 public:
  // Starts `threads` threads, kept between 1 and 99. Threads() says how many started: 0 when
  // the system refused every one.
  explicit WorkerPool(int threads);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Queues the job behind every queued one; nothing after Stop.
  void Submit(PoolJob job);
  // Queues the job once `delay` has passed, behind whatever is queued then.
  void SubmitAfter(std::chrono::milliseconds delay, PoolJob job);

  void Pause();
  void Resume();
  // Drops the jobs not started, asks the running ones to end and waits for them. Idempotent.
  void Stop();

  int Threads() const;
  // Jobs running now, and jobs waiting (queued, held by a pause, or due later).
  int Busy() const;
  int Waiting() const;

 private:
  using Clock = std::chrono::steady_clock;

  void Work(std::stop_token stop);
  // Moves the delayed jobs that are due into the queue; returns when the next one is due.
  std::optional<Clock::time_point> QueueDueJobs(Clock::time_point now);

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<PoolJob> queued_;
  std::multimap<Clock::time_point, PoolJob> delayed_;
  int busy_ = 0;
  bool paused_ = false;
  bool stopped_ = false;
  std::stop_source stopSource_;
  std::vector<std::jthread> threads_;
};

}  // namespace vantrel
