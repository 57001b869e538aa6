#pragma once
// Application-state options whose playback service has no output device and
// the stem side the test makes: for tests of the stem tool's dialogs and
// tick steps, which need no sound.

#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "playback/service.hpp"
#include "support/app_state_fixture.hpp"

namespace app_test {

inline test_support::AppStateOptions stem_side_playback(
    std::function<std::unique_ptr<playback::StemSide>()> make_stems) {
  test_support::AppStateOptions options;
  options.make_playback = [make_stems = std::move(make_stems)] {
    playback::PlaybackDependencies deps;
    deps.online_processors = [] { return std::optional<long>(2); };
    deps.make_player = []() -> core::Result<std::unique_ptr<audio::player::AudioPlayer>> {
      return core::fail("no output device");
    };
    deps.make_stems = make_stems;
    return std::make_unique<playback::PlaybackService>(std::move(deps));
  };
  return options;
}

}  // namespace app_test
