/*
 * Builds known application states and pairs each with the function that draws it. A caller creates
 * an AppState, through scripted_player_options() when the fixture needs a player, looks the
 * fixture up by name, runs apply on the state and then draw on a buffer. The helpers write
 * straight into the loop, scene and mixer services, so no audio has to run for a loop or pad to
 * appear active.
 */
#include "support/visualizer_fixtures.hpp"

#include <utility>

#include "loops/state.hpp"
#include "mixer/channel_detail.hpp"
#include "playback/decoded_cache.hpp"
#include "playback/stem_side.hpp"
#include "playback/workers.hpp"
#include "ui/loop_visualizer/loop_events.hpp"
#include "ui/mixer/mixer_view.hpp"
#include "ui/scene_visualizer/scene_events.hpp"

namespace test_support {
namespace {

using loops::LoopEvent;
using loops::LoopState;
constexpr std::uint64_t kTwoSeconds = 88'200;  // at 44.1 kHz

LoopEvent hit(std::uint8_t pad, std::uint64_t at) { return LoopEvent{pad, at, 127, std::nullopt, std::nullopt}; }

// The cast is required because a floating-point duration does not convert implicitly to the
// clock's integer ticks; fractions of a tick are cut off.
std::chrono::steady_clock::duration seconds(double s) {
  return std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(s));
}

// Puts the loop seconds_in into its run by dating its start back from state.now(). The four hits
// lie a quarter of the length apart, 22,050 samples or half a second.
void playing_loop(app::AppState& state, std::size_t slot, double seconds_in) {
  state.services.loops.slots()[slot].state = LoopState::Playing{
      .start_position = std::nullopt,
      .started_at = state.now() - seconds(seconds_in),
      .events = loops::share_events({hit(0, 0), hit(1, 22'050), hit(0, 44'100), hit(4, 66'150)}),
      .length = kTwoSeconds,
  };
}

// Slot 0 is both the scene's loop and the reference loop. It is 0.5 s into a 2 s cycle with one of
// four repeats played, so (4 - 1) * 2 - 0.5 = 5.5 s remain. Scene and loop indices are zero-based,
// so index 2 is scene 3.
void countdown_scene(app::AppState& state, scenes::SceneAfterBehavior after) {
  playing_loop(state, 0, 0.5);
  state.services.loops.slots()[1].state =
      LoopState::Stopped{.events = loops::share_events({hit(2, 0)}), .length = kTwoSeconds};
  scenes::SceneManager& manager = state.services.scenes;
  manager.scenes[2].loop_mask[0] = true;
  manager.scenes[2].repeats = 4;
  manager.scenes[2].after_behavior = after;
  manager.scenes[2].state = scenes::SceneRunState::Playing{};
  manager.scenes[3].loop_mask[1] = true;
  manager.scenes[3].state = scenes::SceneRunState::Stopped{};
  manager.active_scene = 2;
  manager.reference_loop = 0;
  manager.cycles_played = 1;
  state.ui.selected_scene = 2;
}

void whole(tui::Buffer& buffer, tui::Rect area, const app::AppState& state, std::size_t channel) {
  ui::mixer::draw_fader_channel(buffer, area, channel, state, state.services.mixer.selected_channel == channel);
}

}  // namespace

std::unique_ptr<playback::PlaybackService> playback_with_scripted_player() {
  playback::PlaybackDependencies deps;
  // A fixed processor count keeps the service's setup independent of the machine running the test.
  deps.online_processors = [] { return std::optional<long>(2); };
  deps.decode = playback::shipping_decode_function();
  deps.make_player = [] {
    return core::Result<std::unique_ptr<audio::player::AudioPlayer>>(std::make_unique<ScriptedPlayer>());
  };
  deps.make_stems = playback::unavailable_stem_side;
  deps.cache_budget_bytes = playback::default_cache_budget();
  return std::make_unique<playback::PlaybackService>(std::move(deps));
}

AppStateOptions scripted_player_options() {
  AppStateOptions options;
  options.make_playback = playback_with_scripted_player;
  return options;
}

// dynamic_cast passes a null player through as null, so callers must check the result before
// setting its fields.
ScriptedPlayer* scripted_player(app::AppState& state) {
  return dynamic_cast<ScriptedPlayer*>(state.services.playback->player());
}

audio::decode::DecodedAudio constant_audio(const std::filesystem::path& path, std::size_t frames, float value) {
  audio::decode::DecodedAudio audio;
  audio.path = path;
  // Samples are interleaved, two per frame, while the duration is computed from frames: 44,100
  // frames make 88,200 samples.
  audio.samples = std::make_shared<const std::vector<float>>(frames * 2, value);
  audio.sample_rate = 44100;
  audio.channels = 2;
  audio.duration = audio::decode::duration_of(frames, 44100);
  audio.peaks = std::make_shared<const std::vector<float>>(8, value);
  return audio;
}

// The list is built on the first call and lives until the program ends, which keeps the pointers
// from find_pane_fixture() valid.
const std::vector<PaneFixture>& pane_fixtures() {
  static const std::vector<PaneFixture> fixtures{
      {"strip-playing-red", true,
       [](app::AppState& state) {
         state.services.drum_pads.pad(0).path = "/samples/kick.wav";
         state.services.drum_pads.pad(0).name = "kick";
         state.services.mixer.colors[0] = mixer::ChannelColor::Red;
         // Without a scripted player the flag is skipped and the pad is not marked as playing,
         // hence needs_player above.
         if (ScriptedPlayer* player = scripted_player(state)) player->pad_playing[0] = true;
         state.ui.pad_levels[0] = 1.0f;
       },
       [](tui::Buffer& buffer, tui::Rect area, const app::AppState& state) { whole(buffer, area, state, 0); }},
      {"loop-playing", false,
       [](app::AppState& state) {
         playing_loop(state, 0, 1.0);
         state.ui.selected_loop = 0;
       },
       ui::loop_visualizer::draw_loop_events},
      {"scene-countdown", false,
       [](app::AppState& state) { countdown_scene(state, scenes::SceneAfterBehavior::PlayNextScene); },
       ui::scene_visualizer::draw_scene_events},
      {"scene-countdown-stop", false, [](app::AppState& state) { countdown_scene(state, scenes::SceneAfterBehavior::Stop); },
       ui::scene_visualizer::draw_scene_events},
  };
  return fixtures;
}

const PaneFixture* find_pane_fixture(std::string_view name) {
  for (const PaneFixture& fixture : pane_fixtures()) {
    if (fixture.name == name) return &fixture;
  }
  return nullptr;
}

}  // namespace test_support
