/*
 * Post appends under the mutex and wakes one waiter. Dequeue waits with a predicate, so a spurious
 * wakeup never pops an empty queue.
 */
#include "engine/completion_port.h"

#include <chrono>

namespace vantrel {

bool CompletionPort::Post(const CompletionPacket& packet) {
  {
    std::lock_guard lock(mutex_);
    packets_.push_back(packet);
  }
  posted_.notify_one();
  return true;
}

bool CompletionPort::Dequeue(CompletionPacket& packet, int timeoutMs) {
  std::unique_lock lock(mutex_);
  const auto available = [this] { return !packets_.empty(); };
  if (timeoutMs < 0) {
    posted_.wait(lock, available);
  } else if (!posted_.wait_for(lock, std::chrono::milliseconds(timeoutMs), available)) {
    return false;
  }
  packet = packets_.front();
  packets_.pop_front();
  return true;
}

void CompletionPort::Clear() {
  std::lock_guard lock(mutex_);
  packets_.clear();
}

std::size_t CompletionPort::Size() {
  std::lock_guard lock(mutex_);
  return packets_.size();
}

}  // namespace vantrel
