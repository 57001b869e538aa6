#pragma once
// The application state as the loop and scene glue sees it, for the tests of
// app::loops, app::scenes, the engine tick and the loop replay:
//   - a fake monotonic clock shared by the state and its loop manager (44.1 kHz);
//   - FakePlayback (app/fake_playback.hpp) as the playback port;
//   - the loop manager's bridge connected to a channel the test reads;
//   - a temporary home (the onboarding flag's settings save writes there)
//     and analytics recorded for a signed-in user.
// The process-wide loop milestone flags start cleared.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/fake_playback.hpp"
#include "app/state.hpp"
#include "core/channel.hpp"
#include "loops/loops_fixture.hpp"
#include "loops/recorder.hpp"
#include "support/analytics_recorder.hpp"
#include "support/app_state_fixture.hpp"
#include "support/fake_clock.hpp"
#include "support/temp_home.hpp"

namespace transport_test {

// Gives `state` a fresh loop manager on `clock` and returns what its bridge
// sends; then makes the analytics user known (events before that are held)
// and clears the process-wide loop milestone flags.
inline core::Receiver<loops::SchedulerUpdate> start_loop_glue(app::AppState& state,
                                                              std::shared_ptr<test_support::FakeClock> clock,
                                                              test_support::AnalyticsRecorder& analytics) {
  state.services.loops = loops::LoopManager(std::move(clock), kRate);
  auto [sender, receiver] = core::channel<loops::SchedulerUpdate>();
  state.services.loops.bridge().connect(std::move(sender));
  analytics::service::identify("user-1", "user@example.com");
  (void)analytics.take();
  loops::reset_onboarding_flags_for_testing();
  return std::move(receiver);
}

class TransportFixture : public ::testing::Test {
 protected:
  TransportFixture() { updates_ = start_loop_glue(state(), clock, analytics); }
  ~TransportFixture() override { loops::reset_onboarding_flags_for_testing(); }

  app::AppState& state() { return fixture.state(); }
  loops::LoopManager& manager() { return state().services.loops; }
  scenes::SceneManager& scene_manager() { return state().services.scenes; }
  loops::LoopState& slot_state(std::size_t slot) { return manager().slots()[slot].state; }
  const std::string& status() { return state().ui.status; }

  // Every update sent since the last call, described ("Register slot=0 ...").
  std::vector<loops::SchedulerUpdate> take_updates() {
    std::vector<loops::SchedulerUpdate> updates;
    while (auto update = updates_.try_recv()) updates.push_back(std::move(*update));
    return updates;
  }
  std::vector<std::string> sent() {
    std::vector<std::string> texts;
    for (const loops::SchedulerUpdate& update : take_updates()) texts.push_back(loops_test::describe(update));
    return texts;
  }

  void advance_frames(std::uint64_t frames) { clock->advance(loops::duration_of_frames(frames, kRate)); }

  // Committed loops put straight into slots.
  loops::SharedEvents stopped(std::size_t slot, std::uint64_t length, std::vector<loops::LoopEvent> events = {}) {
    loops::SharedEvents shared = loops::share_events(std::move(events));
    slot_state(slot) = loops::LoopState::Stopped{shared, length};
    return shared;
  }
  loops::SharedEvents cued(std::size_t slot, std::uint64_t length, std::optional<loops::Instant> start_at,
                           std::vector<loops::LoopEvent> events = {}) {
    loops::SharedEvents shared = loops::share_events(std::move(events));
    slot_state(slot) = loops::LoopState::Cued{length, shared, start_at};
    return shared;
  }
  loops::SharedEvents playing(std::size_t slot, std::uint64_t length, std::vector<loops::LoopEvent> events = {},
                              std::optional<std::uint64_t> start_position = 0) {
    loops::SharedEvents shared = loops::share_events(std::move(events));
    slot_state(slot) = loops::LoopState::Playing{start_position, clock->now(), shared, length, false};
    return shared;
  }

  test_support::TempHome home;
  std::shared_ptr<test_support::FakeClock> clock = std::make_shared<test_support::FakeClock>();
  test_support::AppStateFixture fixture{test_support::AppStateOptions{.clock = clock}};
  test_support::AnalyticsRecorder analytics;
  FakePlayback playback;

 private:
  core::Receiver<loops::SchedulerUpdate> updates_ = core::channel<loops::SchedulerUpdate>().second;
};

}  // namespace transport_test
