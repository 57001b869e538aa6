// The scheduler thread on the real output player's played-frame counter,
// playing into the PulseAudio null sink of scripts/test-services.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "audio/player/output_player.hpp"
#include "loops/loops_fixture.hpp"
#include "loops/scheduler.hpp"
#include "support/test_services.hpp"

namespace {

using namespace std::chrono_literals;
using loops::LoopTriggerCommand;
using loops::SchedulerUpdate;
using loops_test::hit;

constexpr std::size_t kLoopSlot = 0;
// A loop of one frame with a hit at 0 sends on every pass in which the
// counter moved, so its readings show how far the counter jumps at once:
// one device buffer.
constexpr std::size_t kTickSlot = 9;

TEST(LoopsSchedulerOnTheOutput, HitsFollowThePlayedFrames) {
  VELKO_REQUIRE_TEST_SERVICES();
  auto player = audio::player::OutputPlayer::create(std::nullopt, settings::AudioHostChoice::Auto);
  ASSERT_TRUE(player) << player.error().full_message();
  const std::uint32_t rate = (*player)->output_sample_rate().value_or(0);
  ASSERT_GT(rate, 0u);
  const auto frames = (*player)->session_clock().played_frames;

  auto scheduler = loops::start_loop_scheduler(loops::session_clock_source(**player));
  ASSERT_TRUE(scheduler) << scheduler.error().full_message();
  const std::uint64_t before = frames->load();
  ASSERT_TRUE(scheduler->updates.send(
      SchedulerUpdate::Register{loops::share_events({hit(0, 0)}), kTickSlot, 1, std::nullopt}));
  ASSERT_TRUE(scheduler->updates.send(SchedulerUpdate::Register{
      loops::share_events({hit(1, 0), hit(2, 22'050)}), kLoopSlot, 10'000'000, std::nullopt}));

  std::vector<std::uint64_t> hit_readings;
  std::uint64_t previous_tick = frames->load();
  std::uint64_t largest_jump = 0;
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (hit_readings.size() < 2 && std::chrono::steady_clock::now() < deadline) {
    auto command = scheduler->triggers.recv_timeout(5s);
    ASSERT_TRUE(command) << "no trigger command within 5 s";
    const std::uint64_t reading = frames->load();
    const auto* event = std::get_if<LoopTriggerCommand::Event>(&command->value);
    if (event == nullptr) continue;
    if (event->slot == kTickSlot) {
      largest_jump = std::max(largest_jump, reading - previous_tick);
      previous_tick = reading;
    } else {
      hit_readings.push_back(reading);
    }
  }
  ASSERT_EQ(hit_readings.size(), 2u);
  const std::uint64_t tolerance = largest_jump + rate * 5 / 1000;
  const std::uint64_t apart = hit_readings[1] - hit_readings[0];
  EXPECT_GE(apart + tolerance, 22'050u) << "device buffer " << largest_jump;
  EXPECT_LE(apart, 22'050u + tolerance) << "device buffer " << largest_jump;
  // The loop started at or after `before`: its second hit is due no earlier
  // than 22,050 frames later, and is never sent before the counter gets there.
  EXPECT_GE(hit_readings[1], before + 22'050);
  EXPECT_GT(largest_jump, 0u);
}

}  // namespace
