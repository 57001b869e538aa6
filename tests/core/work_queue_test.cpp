/*
 * Checks a queue whose sending and receiving ends can both be copied. Its life follows those
 * copies: recv delivers what is queued and reports the end once no sender is left, and send fails
 * once no receiver is left. The tests drop an end by moving it into a block that closes at once.
 */
#include "core/work_queue.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace {

TEST(CoreWorkQueue, EveryJobGoesToExactlyOneReceiver) {
  auto [tx, rx] = core::work_queue<int>();
  std::mutex mutex;
  std::multiset<int> seen;
  std::vector<std::thread> workers;
  for (int w = 0; w < 4; ++w) {
    workers.emplace_back([rx = rx, &mutex, &seen] {
      while (auto job = rx.recv()) {
        // Locked only after recv returns, so a worker waiting for a job does not hold up the
        // others.
        std::lock_guard lock(mutex);
        seen.insert(*job);
      }
    });
  }
  for (int i = 0; i < 200; ++i) ASSERT_TRUE(tx.send(i));
  { auto gone = std::move(tx); }  // the last sender leaves: workers drain and end
  for (auto& worker : workers) worker.join();
  ASSERT_EQ(seen.size(), 200u);
  for (int i = 0; i < 200; ++i) EXPECT_EQ(seen.count(i), 1u) << i;
}

TEST(CoreWorkQueue, ClosedOnlyAfterQueueIsDrained) {
  auto [tx, rx] = core::work_queue<int>();
  tx.send(1);
  tx.send(2);
  { auto gone = std::move(tx); }
  EXPECT_EQ(rx.recv(), 1);
  EXPECT_EQ(rx.recv(), 2);
  EXPECT_EQ(rx.recv(), std::nullopt);
}

TEST(CoreWorkQueue, CopiedSenderKeepsQueueOpen) {
  auto [tx, rx] = core::work_queue<int>();
  auto copy = tx;
  { auto gone = std::move(tx); }
  std::thread producer([copy = std::move(copy)] { copy.send(7); });
  EXPECT_EQ(rx.recv(), 7);
  producer.join();
  // The thread's closure owned the last sender, so after the join recv reports the end instead of
  // waiting.
  EXPECT_EQ(rx.recv(), std::nullopt);
}

TEST(CoreWorkQueue, SendFailsOnceEveryReceiverIsGone) {
  auto [tx, rx] = core::work_queue<int>();
  auto second = rx;
  { auto gone = std::move(rx); }
  EXPECT_TRUE(tx.send(1));
  { auto gone = std::move(second); }
  EXPECT_FALSE(tx.send(2));
}

}  // namespace
