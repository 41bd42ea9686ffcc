#pragma once

// The log's lock: re-entrant, like the critical section it stands in for, so a thread that
// holds it may take it again.

#include <mutex>

namespace vantrel {

class CriticalSectionLock {
 public:
  void Enter() { mutex_.lock(); }
  void Leave() { mutex_.unlock(); }
  bool TryEnter() { return mutex_.try_lock(); }

  // For std::lock_guard.
  void lock() { Enter(); }
  void unlock() { Leave(); }

 private:
  std::recursive_mutex mutex_;
};

}  // namespace vantrel
