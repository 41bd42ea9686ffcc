#include "engine/event.h"

#include <chrono>

namespace vantrel {

Event::Event(bool manualReset, bool initiallySet) : manualReset_(manualReset), set_(initiallySet) {}

void Event::Set() {
  // Notified under the lock: a waiter that returns may destroy the event at once.
  std::lock_guard lock(mutex_);
  set_ = true;
  // An auto-reset event releases one waiter; waking them all would only make the rest wait
  // again.
  if (manualReset_) {
    changed_.notify_all();
  } else {
    changed_.notify_one();
  }
}

void Event::Reset() {
  std::lock_guard lock(mutex_);
  set_ = false;
}

bool Event::Wait(int timeoutMs) {
  std::unique_lock lock(mutex_);
  const auto isSet = [this] { return set_; };
  if (timeoutMs < 0) {
    changed_.wait(lock, isSet);
  } else if (!changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), isSet)) {
    return false;
  }
  if (!manualReset_) {
    set_ = false;
  }
  return true;
}

}  // namespace vantrel
