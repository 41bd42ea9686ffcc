/*
 * Runs jobs on a set of jthreads that share one mutex-guarded FIFO queue, a due-time-ordered
 * multimap of delayed jobs and the paused and stopped flags. One condition variable wakes the
 * threads on any change. Each worker moves due delayed jobs into the queue, then either waits or
 * takes the front job and runs it without the lock. Stop empties both containers, requests stop
 * through the pool's own stop source and joins.
 */
#include "download/worker_pool.h"

#include <algorithm>
#include <system_error>

namespace vantrel {

WorkerPool::WorkerPool(int threads) {
  const int count = std::clamp(threads, kMinThreads, kMaxThreads);
  threads_.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    try {
      // The thread's own stop token goes unused: Work ends on `stopped_`, and jobs get the token
      // of `stopSource_`.
      threads_.emplace_back([this](std::stop_token stop) { Work(stop); });
    } catch (const std::system_error&) {
      break;  // the threads that did start serve the download
    }
  }
}

WorkerPool::~WorkerPool() {
  Stop();
}

void WorkerPool::Submit(PoolJob job) {
  {
    std::lock_guard lock(mutex_);
    if (stopped_) {
      return;
    }
    queued_.push_back(std::move(job));
  }
  changed_.notify_one();
}

void WorkerPool::SubmitAfter(std::chrono::milliseconds delay, PoolJob job) {
  {
    std::lock_guard lock(mutex_);
    if (stopped_) {
      return;
    }
    delayed_.emplace(Clock::now() + delay, std::move(job));
  }
  // One thread takes the new due time into its wait.
  changed_.notify_one();
}

void WorkerPool::Pause() {
  std::lock_guard lock(mutex_);
  paused_ = true;
}

void WorkerPool::Resume() {
  {
    std::lock_guard lock(mutex_);
    paused_ = false;
  }
  changed_.notify_all();
}

void WorkerPool::Stop() {
  std::vector<std::jthread> threads;
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    queued_.clear();
    delayed_.clear();
    // The threads are taken out under the lock so that a second Stop finds none to join. The join
    // happens outside the lock because workers need the mutex to see `stopped_` and leave.
    threads.swap(threads_);
  }
  stopSource_.request_stop();
  changed_.notify_all();
  threads.clear();  // joins every thread
}

int WorkerPool::Threads() const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(threads_.size());
}

int WorkerPool::Busy() const {
  std::lock_guard lock(mutex_);
  return busy_;
}

int WorkerPool::Waiting() const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(queued_.size() + delayed_.size());
}

std::optional<WorkerPool::Clock::time_point> WorkerPool::QueueDueJobs(Clock::time_point now) {
  // The multimap is ordered by due time, so the earliest job is at begin; equal due times keep
  // their submission order.
  while (!delayed_.empty() && delayed_.begin()->first <= now) {
    queued_.push_back(std::move(delayed_.begin()->second));
    delayed_.erase(delayed_.begin());
  }
  if (delayed_.empty()) {
    return std::nullopt;
  }
  return delayed_.begin()->first;
}

void WorkerPool::Work(std::stop_token) {
  std::unique_lock lock(mutex_);
  while (!stopped_) {
    const std::optional<Clock::time_point> nextDue = QueueDueJobs(Clock::now());
    if (paused_ || queued_.empty()) {
      // While paused, the thread waits without a deadline because no job could run anyway;
      // Resume's notify_all wakes it.
      if (nextDue && !paused_) {
        changed_.wait_until(lock, *nextDue);
      } else {
        changed_.wait(lock);
      }
      continue;
    }
    PoolJob job = std::move(queued_.front());
    queued_.pop_front();
    ++busy_;
    const bool more = !queued_.empty();
    lock.unlock();
    // Due jobs this thread moved into the queue are others' to take.
    if (more) {
      changed_.notify_one();
    }
    // The job runs without the lock, so other threads can submit and take jobs meanwhile.
    job(stopSource_.get_token());
    job = nullptr;  // what the job holds goes before the pool counts it as ended
    lock.lock();
    // The loop then checks `stopped_` again before taking another job.
    --busy_;
  }
}

}  // namespace vantrel
