#include "core/periodic_timer.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "support/fake_clock.hpp"

namespace {

using namespace std::chrono_literals;

TEST(CorePeriodicTimer, FirstTickIsDueOnePeriodAfterCreation) {
  test_support::FakeClock clock;
  const auto created = clock.now();
  core::PeriodicTimer timer(33ms, created);
  EXPECT_EQ(timer.next_deadline(), created + 33ms);

  clock.advance(33ms - 1ns);
  EXPECT_FALSE(timer.poll(clock.now()));
  EXPECT_EQ(timer.next_deadline(), created + 33ms) << "a tick not taken moves nothing";
  clock.advance(1ns);
  EXPECT_TRUE(timer.poll(clock.now()));
  EXPECT_EQ(timer.next_deadline(), clock.now() + 33ms);
}

TEST(CorePeriodicTimer, LateTicksCollapseIntoOne) {
  test_support::FakeClock clock;
  core::PeriodicTimer timer(33ms, clock.now());
  // The loop was busy for 100 ms past the first tick: three periods went by.
  clock.advance(33ms + 100ms);
  EXPECT_TRUE(timer.poll(clock.now()));
  EXPECT_FALSE(timer.poll(clock.now())) << "missed ticks were queued instead of collapsed";
  // The next tick is a full period after the late one was taken.
  const auto taken = clock.now();
  EXPECT_EQ(timer.next_deadline(), taken + 33ms);
  clock.advance(32ms);
  EXPECT_FALSE(timer.poll(clock.now()));
  clock.advance(1ms);
  EXPECT_TRUE(timer.poll(clock.now()));
}

}  // namespace
