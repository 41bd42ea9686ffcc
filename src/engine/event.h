#pragma once

// A signalled/clear flag that threads wait on, in two kinds: an auto-reset event lets one
// waiter through per Set and clears itself as it does; a manual-reset event stays set, letting
// every waiter through, until Reset. Every member may be called from any thread.

#include <condition_variable>
#include <mutex>

namespace vantrel {

// A wait time-out that never expires.
inline constexpr int kNoTimeLimit = -1;

class Event {
 public:
  Event(bool manualReset, bool initiallySet);
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  void Set();
  void Reset();
  // True when the event was set within the time-out; a negative time-out waits without limit,
  // 0 only looks. An auto-reset event is cleared by the wait that succeeds.
  bool Wait(int timeoutMs = kNoTimeLimit);

 private:
  const bool manualReset_;
  bool set_;
  std::mutex mutex_;
  std::condition_variable changed_;
};

}  // namespace vantrel
