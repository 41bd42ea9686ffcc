#pragma once

// A first-in, first-out queue of completion packets that worker threads take from: posting
// never blocks, taking waits with a time-out. Every member may be called from any thread; the
// queue holds plain values, so nothing in it needs freeing.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>

#include "engine/event.h"

namespace vantrel {

struct CompletionPacket {
  std::uint32_t bytes = 0;
  std::uintptr_t key = 0;
  std::uintptr_t overlapped = 0;
};

class CompletionPort {
 public:
  CompletionPort() = default;
  CompletionPort(const CompletionPort&) = delete;
  CompletionPort& operator=(const CompletionPort&) = delete;

  // Queues the packet behind every packet already queued and wakes one taker. Always true:
  // the queue has no size limit.
  bool Post(const CompletionPacket& packet);
  // Takes the oldest packet into `packet`; false when none arrived within the time-out
  // (negative: no limit, 0: only look).
  bool Dequeue(CompletionPacket& packet, int timeoutMs = kNoTimeLimit);
  // Drops every queued packet.
  void Clear();
  std::size_t Size();

 private:
  std::mutex mutex_;
  std::condition_variable posted_;
  std::deque<CompletionPacket> packets_;
};

}  // namespace vantrel
