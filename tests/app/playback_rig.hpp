#pragma once
// A playback service for the application-state tests: a recording player
// (or none), a scripted decoder whose decodes the test can hold back and
// count, no stem tool, and the program's stretch worker unless the test
// gives its own. Pass make() to the AppState fixture's
// make_playback; the rig must outlive the state.

#include <memory>

#include "playback/fakes.hpp"
#include "playback/service.hpp"
#include "support/app_state_fixture.hpp"

namespace app_test {

class PlaybackRig {
 public:
  // The service; `player` points at its fake player (null without one).
  std::unique_ptr<playback::PlaybackService> make() {
    playback::PlaybackDependencies deps;
    deps.online_processors = [] { return std::optional<long>(2); };
    deps.decode = script.function();
    auto fake = std::make_unique<playback_test::FakePlayer>();
    player = with_player ? fake.get() : nullptr;
    auto held = std::make_shared<std::unique_ptr<playback_test::FakePlayer>>(std::move(fake));
    deps.make_player = [held, with_player = with_player]() -> core::Result<std::unique_ptr<audio::player::AudioPlayer>> {
      if (!with_player) return core::fail("no output device");
      return std::unique_ptr<audio::player::AudioPlayer>(std::move(*held));
    };
    deps.make_stems = [] { return std::make_unique<playback_test::FakeStemSide>(); };
    deps.cache_budget_bytes = std::size_t{1} << 30;
    deps.stretch_worker = stretch_worker;
    return std::make_unique<playback::PlaybackService>(std::move(deps));
  }

  test_support::AppStateOptions fixture_options() {
    test_support::AppStateOptions options;
    options.make_playback = [this] { return make(); };
    return options;
  }

  bool with_player = true;  // set before make()
  playback::StretchWorkerBody stretch_worker;  // set before make(); empty: the program's
  playback_test::DecodeScript script;
  playback_test::FakePlayer* player = nullptr;
};

}  // namespace app_test
