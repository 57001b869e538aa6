#pragma once
// The application state as pad triggering and the pads keys see it: a fake
// clock shared with a 44.1 kHz loop manager whose bridge a test reads; the
// playback service on the recording fake player (pads can be set sounding);
// FakePlayback as the playback port for the hit itself (settable session
// clock, every play and stop recorded); a temporary home (settings saves
// land there) and analytics recorded. One thread.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/fake_playback.hpp"
#include "app/transport_fixture.hpp"
#include "app/playback_rig.hpp"
#include "analytics/service/service.hpp"
#include "app/state.hpp"
#include "core/channel.hpp"
#include "loops/loops_fixture.hpp"
#include "loops/recorder.hpp"
#include "support/analytics_recorder.hpp"
#include "support/app_state_fixture.hpp"
#include "support/fake_clock.hpp"
#include "support/temp_home.hpp"

namespace pads_test {

class PadFixture : public ::testing::Test {
 protected:
  explicit PadFixture(test_support::TempHome::Home home_kind = test_support::TempHome::Home::Set)
      : home(home_kind), fixture(options()) {
    updates_ = transport_test::start_loop_glue(state(), clock, analytics);
  }
  ~PadFixture() override { loops::reset_onboarding_flags_for_testing(); }

  app::AppState& state() { return fixture.state(); }
  loops::LoopManager& manager() { return state().services.loops; }
  loops::LoopState& slot_state(std::size_t slot) { return manager().slots()[slot].state; }
  const std::string& status() { return state().ui.status; }
  playback_test::FakePlayer& player() { return *rig.player; }

  // Puts `path` on `pad` under `name`.
  void assign(std::size_t pad, const std::filesystem::path& path, std::string name = "sample name") {
    drum_pads::DrumPad& record = state().services.drum_pads.pad(pad);
    record.path = path;
    record.name = std::move(name);
  }
  sample_type::SampleTypeEntry& entry(const std::filesystem::path& path) {
    return state().services.sample_types.entry_for_change(path);
  }

  // Every scheduler update sent since the last call, described.
  std::vector<std::string> sent() {
    std::vector<std::string> texts;
    while (auto update = updates_.try_recv()) texts.push_back(loops_test::describe(*update));
    return texts;
  }

  // A committed loop put straight into a slot.
  void cued(std::size_t slot, std::uint64_t length) {
    slot_state(slot) = loops::LoopState::Cued{length, loops::share_events({}), std::nullopt};
  }
  void stopped(std::size_t slot, std::uint64_t length) {
    slot_state(slot) = loops::LoopState::Stopped{loops::share_events({}), length};
  }
  void playing(std::size_t slot, std::uint64_t length) {
    slot_state(slot) = loops::LoopState::Playing{0, clock->now(), loops::share_events({}), length, false};
  }

  test_support::TempHome home;
  std::shared_ptr<test_support::FakeClock> clock = std::make_shared<test_support::FakeClock>();
  app_test::PlaybackRig rig;
  test_support::AppStateFixture fixture;
  test_support::AnalyticsRecorder analytics;
  transport_test::FakePlayback playback;

 private:
  test_support::AppStateOptions options() {
    test_support::AppStateOptions o = rig.fixture_options();
    o.clock = clock;
    return o;
  }
  core::Receiver<loops::SchedulerUpdate> updates_ = core::channel<loops::SchedulerUpdate>().second;
};

}  // namespace pads_test
