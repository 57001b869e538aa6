#include "core/notifier.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto kPatience = 10s;

TEST(CoreNotifier, ASignalBeforeTheWaitCountsOnce) {
  core::Notifier notifier;
  notifier.signal();
  notifier.signal();
  // A deadline already passed still reports the remembered signal...
  EXPECT_TRUE(notifier.wait_until(Clock::now()));
  // ...which the wait consumed.
  EXPECT_FALSE(notifier.wait_until(Clock::now() + 1ms));
}

TEST(CoreNotifier, WaitUntilGivesUpAtTheDeadline) {
  core::Notifier notifier;
  const auto deadline = Clock::now() + 2ms;
  EXPECT_FALSE(notifier.wait_until(deadline));
  EXPECT_GE(Clock::now(), deadline);
}

// Two threads hand a turn back and forth; a single lost wake-up stalls the
// exchange until the patience runs out.
TEST(CoreNotifier, PingPongBetweenThreadsLosesNoWakeUp) {
  constexpr int kRounds = 2000;
  core::Notifier ping;
  core::Notifier pong;
  std::jthread partner([&] {
    for (int i = 0; i < kRounds; ++i) {
      if (!ping.wait_until(Clock::now() + kPatience)) return;
      pong.signal();
    }
  });
  for (int i = 0; i < kRounds; ++i) {
    ping.signal();
    ASSERT_TRUE(pong.wait_until(Clock::now() + kPatience)) << "round " << i;
  }
}

TEST(CoreNotifier, WaitReturnsWhenAnotherThreadSignals) {
  core::Notifier notifier;
  std::jthread signaller([&] { notifier.signal(); });
  notifier.wait();
  EXPECT_FALSE(notifier.wait_until(Clock::now()));
}

}  // namespace
