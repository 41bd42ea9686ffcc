/*
 * Checks CompletionPort as a first-in first-out queue of three-field packets: Post appends and
 * reports success, Dequeue with a millisecond limit returns false when nothing arrives in time,
 * Dequeue with no limit blocks until a post, and Clear empties the queue while leaving it usable.
 */
#include "engine/completion_port.h"

#include <gtest/gtest.h>

#include <thread>

namespace vantrel {
namespace {

TEST(CompletionPort, PacketsComeOutInTheOrderPosted) {
  CompletionPort port;
  for (std::uint32_t i = 0; i < 1000; ++i) {
    // Each field gets a different multiple of i, so a swapped or misplaced field fails the checks
    // below.
    ASSERT_TRUE(port.Post({i, i * 2u, i * 3u}));
  }
  EXPECT_EQ(port.Size(), 1000u);
  CompletionPacket packet;
  for (std::uint32_t i = 0; i < 1000; ++i) {
    ASSERT_TRUE(port.Dequeue(packet, 0));
    ASSERT_EQ(packet.bytes, i);
    ASSERT_EQ(packet.key, i * 2u);
    ASSERT_EQ(packet.overlapped, i * 3u);
  }
  EXPECT_FALSE(port.Dequeue(packet, 0));
}

TEST(CompletionPort, TakingTimesOutOrWaitsForAPost) {
  CompletionPort port;
  CompletionPacket packet;
  EXPECT_FALSE(port.Dequeue(packet, 30));

  std::thread poster([&] { port.Post({7, 8, 9}); });
  ASSERT_TRUE(port.Dequeue(packet));
  poster.join();
  EXPECT_EQ(packet.bytes, 7u);
  EXPECT_EQ(packet.overlapped, 9u);
}

TEST(CompletionPort, ClearDropsWhatIsQueued) {
  CompletionPort port;
  port.Post({1, 1, 1});
  port.Post({2, 2, 2});
  port.Clear();
  EXPECT_EQ(port.Size(), 0u);
  CompletionPacket packet;
  EXPECT_FALSE(port.Dequeue(packet, 0));
  port.Post({3, 3, 3});
  ASSERT_TRUE(port.Dequeue(packet, 0));
  EXPECT_EQ(packet.bytes, 3u);
}

}  // namespace
}  // namespace vantrel
