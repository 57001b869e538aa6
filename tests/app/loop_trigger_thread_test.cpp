// The loop replay with P's real "loop-scheduler" thread: a cued two-hit loop
// started by the transport on a session clock that moves in 512-frame
// device buffers; every hit is played within the buffer in which it falls
// due, and every cycle start cuts the pad.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <vector>

#include "app/loop_trigger.hpp"
#include "app/loops/transport.hpp"
#include "app/transport_fixture.hpp"
#include "core/notifier.hpp"
#include "loops/scheduler.hpp"

namespace {

using namespace std::chrono_literals;
using loops::LoopTriggerCommand;
using loops_test::hit;

constexpr std::uint64_t kBuffer = 512;
constexpr std::uint64_t kLength = 44'100;
constexpr std::uint64_t kSecondHit = 22'050;

class loop_trigger_thread : public transport_test::TransportFixture {};

// Commands due by `position`: the hits at or before it and the cycle starts.
std::size_t due_by(std::uint64_t position) {
  std::size_t count = 0;
  for (std::uint64_t cycle = 0; cycle * kLength <= position; ++cycle) {
    count += 1;                 // the hit at the cycle start
    if (cycle > 0) count += 1;  // the cycle start itself
    if (cycle * kLength + kSecondHit <= position) count += 1;
  }
  return count;
}

TEST_F(loop_trigger_thread, hits_sound_in_the_buffer_in_which_they_fall_due) {
  const std::filesystem::path sample = home.path() / "click.wav";
  std::ofstream(sample) << "RIFF";
  state().services.drum_pads.pad(0).path = sample;

  auto frames = std::make_shared<std::atomic<std::uint64_t>>(0);
  auto scheduler =
      loops::start_loop_scheduler(loops::SessionClockSource{frames, std::make_shared<std::atomic<bool>>(false)});
  ASSERT_TRUE(scheduler) << scheduler.error().full_message();
  manager().bridge().connect(scheduler->updates);
  auto notifier = std::make_shared<core::Notifier>();
  scheduler->triggers.attach(notifier);

  cued(1, kLength, std::nullopt, {hit(0, 0), hit(0, kSecondHit)});
  ASSERT_TRUE(app::loops::start_transport(state(), playback));

  std::size_t received = 0;
  std::vector<std::uint64_t> cycle_starts;  // the clock when each arrived
  const auto drain_until = [&](std::size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (received < count) {
      if (auto command = scheduler->triggers.try_recv()) {
        ++received;
        if (std::holds_alternative<LoopTriggerCommand::CycleStart>(command->value)) {
          cycle_starts.push_back(playback.position);
        }
        app::handle_loop_trigger(state(), playback, *command);
      } else if (!notifier->wait_until(deadline)) {
        return false;
      }
    }
    return true;
  };
  ASSERT_TRUE(drain_until(due_by(0))) << "the first hit never came";
  while (playback.position < 3 * kLength) {
    playback.position += kBuffer;
    frames->store(playback.position);
    ASSERT_TRUE(drain_until(due_by(playback.position))) << "stuck at frame " << playback.position;
  }

  std::vector<std::uint64_t> due;
  for (std::uint64_t cycle = 0; cycle < 3; ++cycle) {
    due.push_back(cycle * kLength);
    due.push_back(cycle * kLength + kSecondHit);
  }
  due.push_back(3 * kLength);
  ASSERT_EQ(playback.plays.size(), due.size());
  for (std::size_t i = 0; i < due.size(); ++i) {
    EXPECT_GE(playback.plays[i].position, due[i]) << "hit " << i;
    EXPECT_LT(playback.plays[i].position, due[i] + kBuffer) << "hit " << i;
    EXPECT_EQ(playback.plays[i].pad, 0u);
  }
  ASSERT_EQ(cycle_starts.size(), 3u);
  for (std::size_t cycle = 1; cycle <= 3; ++cycle) {
    EXPECT_GE(cycle_starts[cycle - 1], cycle * kLength);
    EXPECT_LT(cycle_starts[cycle - 1], cycle * kLength + kBuffer);
  }
  EXPECT_EQ(playback.stops, (std::vector<std::size_t>{0, 0, 0}));
}

}  // namespace
