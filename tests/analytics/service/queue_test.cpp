/*
 * Checks the bounded queue between those who post analytics messages and the worker that takes
 * them. Posting never waits: it answers Sent, Full or Closed. Destroying one end is how the other
 * learns that it is gone.
 */
#include "analytics/service/queue.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

namespace service = analytics::service;
using analytics::event::AnalyticsEvent;
using service::Posted;

service::Track track() { return service::Track{AnalyticsEvent("e")}; }

TEST(AnalyticsMessageQueue, AFullQueueRefusesAllButShutdown) {
  auto [outbox, inbox] = service::message_queue(3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(outbox.post(track()), Posted::Sent);
  EXPECT_EQ(outbox.post(track()), Posted::Full);
  EXPECT_EQ(outbox.post(service::Shutdown{}), Posted::Sent);
  // Four messages are queued but only three count, as Shutdown takes no place.
  EXPECT_EQ(inbox.waiting(), 3u);

  // Taking one off makes room for one more.
  ASSERT_TRUE(inbox.try_recv().has_value());
  EXPECT_EQ(outbox.post(track()), Posted::Sent);
  EXPECT_EQ(outbox.post(track()), Posted::Full);
  int taken = 0;
  while (inbox.try_recv()) ++taken;
  EXPECT_EQ(taken, 4);  // two tracks, the Shutdown, the later track
  EXPECT_EQ(inbox.waiting(), 0u);
}

TEST(AnalyticsMessageQueue, PostsToAGoneWorkerAreClosedAndNotCounted) {
  auto [outbox, inbox] = service::message_queue(2);
  { auto gone = std::move(inbox); }
  EXPECT_EQ(outbox.post(track()), Posted::Closed);
  EXPECT_EQ(outbox.post(track()), Posted::Closed);
  // The bound is 2, so if refused posts were counted, this third one would answer Full instead of
  // Closed.
  EXPECT_EQ(outbox.post(track()), Posted::Closed) << "a refused post must not use up a place";
}

// Four threads try 600 posts each, 2400 for 1000 places. Nothing is taken off meanwhile, so
// exactly 1000 must succeed.
TEST(AnalyticsMessageQueue, TheBoundHoldsUnderConcurrentPosts) {
  auto [outbox, inbox] = service::message_queue(1000);
  std::atomic<int> sent{0};
  std::vector<std::jthread> posters;
  for (int t = 0; t < 4; ++t) {
    posters.emplace_back([&, outbox = outbox] {
      for (int i = 0; i < 600; ++i) {
        if (outbox.post(track()) == Posted::Sent) ++sent;
      }
    });
  }
  // Destroying a jthread joins it, so all posts are finished before the counts are read.
  posters.clear();
  EXPECT_EQ(sent.load(), 1000);
  EXPECT_EQ(inbox.waiting(), 1000u);
}

TEST(AnalyticsMessageQueue, TheInboxSeesTheCloseAfterTheLastMessage) {
  auto [outbox, inbox] = service::message_queue();
  EXPECT_EQ(outbox.post(track()), Posted::Sent);
  { auto gone = std::move(outbox); }
  EXPECT_TRUE(inbox.recv_timeout(std::chrono::seconds(1)).has_value());
  auto after = inbox.recv_timeout(std::chrono::seconds(1));
  ASSERT_FALSE(after.has_value());
  // Disconnected, not a timeout, tells the worker that nothing more can arrive.
  EXPECT_EQ(after.error(), core::RecvTimeoutError::Disconnected);
}

}  // namespace
