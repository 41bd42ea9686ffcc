/*
 * Checks Event's two modes: constructed with false first, it lets one Wait through per Set and
 * then clears itself; with true, it stays set for every waiter until Reset. The second argument
 * gives the starting state.
 */
#include "engine/event.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace vantrel {
namespace {

TEST(Event, AutoResetLetsOneWaitThroughPerSet) {
  Event event(false, false);
  EXPECT_FALSE(event.Wait(0));
  EXPECT_FALSE(event.Wait(20));
  event.Set();
  event.Set();  // a set event stays set once; sets do not add up
  EXPECT_TRUE(event.Wait(0));
  EXPECT_FALSE(event.Wait(0));

  Event initiallySet(false, true);
  EXPECT_TRUE(initiallySet.Wait(0));
  EXPECT_FALSE(initiallySet.Wait(0));
}

TEST(Event, AutoResetWakesAWaiterOnAnotherThread) {
  Event event(false, false);
  std::atomic<int> passed{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 2; ++i) {
    waiters.emplace_back([&] {
      event.Wait();
      ++passed;
    });
  }
  event.Set();
  // The second Set waits until one waiter has passed, because a Set while the event is still set
  // would be lost, leaving a thread blocked and join hanging.
  while (passed.load() == 0) {
    std::this_thread::yield();
  }
  event.Set();
  for (std::thread& waiter : waiters) {
    waiter.join();
  }
  EXPECT_EQ(passed.load(), 2);
  EXPECT_FALSE(event.Wait(0));
}

TEST(Event, ManualResetReleasesEveryWaiterUntilReset) {
  Event event(true, false);
  std::atomic<int> passed{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 4; ++i) {
    waiters.emplace_back([&] {
      event.Wait();
      ++passed;
    });
  }
  event.Set();
  for (std::thread& waiter : waiters) {
    waiter.join();
  }
  EXPECT_EQ(passed.load(), 4);
  EXPECT_TRUE(event.Wait(0));
  event.Reset();
  EXPECT_FALSE(event.Wait(0));
  EXPECT_TRUE(Event(true, true).Wait(0));
}

}  // namespace
}  // namespace vantrel
