/*
 * Gives the loop tests a manager they can drive without real time or a real scheduler. Updates the
 * manager sends travel through its bridge into a channel, and the tests read them back as short
 * texts to compare. Loops reach the slots in two ways: written straight into a slot's state, which
 * sends nothing, or recorded through the manager as a player would, which produces updates,
 * analytics and undo snapshots. Time moves only when a test advances the fake clock, so start
 * times and lengths can be checked exactly.
 */
#pragma once
// A loop manager on a fake clock at 44,100 frames per second, its bridge
// connected to a channel the test reads, and analytics recorded for a
// signed-in user. The onboarding flags start cleared.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "analytics/service/service.hpp"
#include "core/channel.hpp"
#include "loops/events.hpp"
#include "loops/manager.hpp"
#include "loops/recorder.hpp"
#include "support/analytics_recorder.hpp"
#include "support/fake_clock.hpp"

namespace loops_test {

inline constexpr std::uint32_t kRate = 44'100;

inline loops::LoopEvent hit(std::uint8_t pad, std::uint64_t t) {
  return loops::LoopEvent{pad, t, 127, std::nullopt, std::nullopt};
}

// "Register slot=0 length=57330 events=1 phase_from=0", "Remove slot=2", ...
inline std::string describe(const loops::SchedulerUpdate& update) {
  using U = loops::SchedulerUpdate;
  // The alternatives are tried one by one, and the last is taken with std::get. An update kind
  // added to the variant needs its own branch above that, or std::get throws
  // std::bad_variant_access.
  if (const auto* u = std::get_if<U::Register>(&update.value)) {
    std::string text =
        fmt::format("Register slot={} length={} events={}", u->slot, u->length, loops::events_of(u->events).size());
    // Printed only when set, so an expected text without phase_from also asserts that the update
    // carries none.
    if (u->phase_from) text += fmt::format(" phase_from={}", *u->phase_from);
    return text;
  }
  if (const auto* u = std::get_if<U::Remove>(&update.value)) return fmt::format("Remove slot={}", u->slot);
  if (const auto* u = std::get_if<U::SetMasterCycle>(&update.value)) {
    return fmt::format("SetMasterCycle length={} rate={}", u->length, u->sample_rate);
  }
  if (std::holds_alternative<U::Shutdown>(update.value)) return "Shutdown";
  if (const auto* u = std::get_if<U::InsertEvent>(&update.value)) return fmt::format("InsertEvent slot={}", u->slot);
  if (const auto* u = std::get_if<U::ReplaceEvents>(&update.value)) {
    return fmt::format("ReplaceEvents slot={} events={}", u->slot, loops::events_of(u->events).size());
  }
  const auto& u = std::get<U::ReplaceEventsAndLength>(update.value);
  return fmt::format("ReplaceEventsAndLength slot={} length={} events={}", u.slot, u.length,
                     loops::events_of(u.events).size());
}

class LoopsFixture : public ::testing::Test {
 protected:
  LoopsFixture() {
    auto [sender, receiver] = core::channel<loops::SchedulerUpdate>();
    updates_ = std::move(receiver);
    manager.bridge().connect(std::move(sender));
    // Signing in comes before the take below, which throws away whatever it recorded, so a test
    // sees only its own messages.
    analytics::service::identify("user-1", "user@example.com");
    (void)analytics.take();
    // The flags are shared by the whole process. They are cleared here and again in the
    // destructor, so neither an earlier test nor this one can leak a milestone into the next.
    loops::reset_onboarding_flags_for_testing();
  }
  ~LoopsFixture() override { loops::reset_onboarding_flags_for_testing(); }

  // Every update sent since the last call.
  std::vector<loops::SchedulerUpdate> take_updates() {
    std::vector<loops::SchedulerUpdate> updates;
    while (auto update = updates_.try_recv()) updates.push_back(std::move(*update));
    return updates;
  }
  // Reading empties the channel: a second call returns only what was sent in between. Tests call
  // it and drop the result to discard the updates of their setup.
  std::vector<std::string> sent() {
    std::vector<std::string> texts;
    for (const loops::SchedulerUpdate& update : take_updates()) texts.push_back(describe(update));
    return texts;
  }

  void advance_frames(std::uint64_t frames) { clock->advance(loops::duration_of_frames(frames, kRate)); }

  loops::LoopState& state(std::size_t slot) { return manager.slots()[slot].state; }

  // A committed loop put straight into a slot, playing since now.
  loops::SharedEvents play(std::size_t slot, std::uint64_t length, std::vector<loops::LoopEvent> events = {},
                           std::uint64_t start_position = 0) {
    // Writing the state directly bypasses the manager: nothing is sent, no master is chosen and no
    // undo snapshot is taken. The handle returned is the one in the slot, so a test can later
    // check that the manager kept the same events.
    loops::SharedEvents shared = loops::share_events(std::move(events));
    state(slot) = loops::LoopState::Playing{start_position, clock->now(), shared, length, false};
    return shared;
  }
  loops::SharedEvents stop(std::size_t slot, std::uint64_t length, std::vector<loops::LoopEvent> events = {}) {
    loops::SharedEvents shared = loops::share_events(std::move(events));
    state(slot) = loops::LoopState::Stopped{shared, length};
    return shared;
  }

  // Records a fresh take in `slot` with `hits` (frames into the take) that
  // lasts `frames`, and commits it at `start_position`.
  std::optional<std::size_t> record(std::size_t slot, std::uint64_t frames, std::vector<std::uint64_t> hits = {},
                                    std::uint64_t start_position = 0) {
    // EXPECT rather than ASSERT, because the fatal macros return without a value and cannot be
    // used in a function that returns one.
    EXPECT_TRUE(manager.arm(slot));
    manager.start_armed_recording(slot);
    auto* recording = state(slot).get<loops::LoopState::Recording>();
    // Hits go straight into the take, so the clock does not have to stop at each one; it moves
    // once, by the whole length, before the commit.
    for (const std::uint64_t t : hits) recording->take.push_back(hit(0, t));
    advance_frames(frames);
    return manager.stop_recording(start_position);
  }

  // Declared before the manager, since members are initialised in order and the manager is built
  // from this clock.
  std::shared_ptr<test_support::FakeClock> clock = std::make_shared<test_support::FakeClock>();
  loops::LoopManager manager{clock, kRate};
  test_support::AnalyticsRecorder analytics;

 private:
  // Starts as the end of a throwaway channel; the constructor puts the connected receiver in its
  // place.
  core::Receiver<loops::SchedulerUpdate> updates_ = core::channel<loops::SchedulerUpdate>().second;
};

}  // namespace loops_test
