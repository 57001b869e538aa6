#pragma once
// Pictures of the lower half of the CREATE screen for tests, benchmarks and
// the snapshot tool: a scripted output player whose pad flags, levels,
// positions and duck reductions the caller sets, and named pane fixtures
// that put an AppState into a known picture and draw one pane over the
// whole buffer:
//   "strip-playing-red"     channel 1 in Red, playing at full level (one strip)
//   "loop-playing"          loop 1 playing a 2.0 s loop, halfway through (loop view)
//   "scene-countdown"       scene 3 active, 5.5 s before scene 4 (scene view)
//   "scene-countdown-stop"  the same scene stopping after its repeats
// Main thread.

#include <array>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "app/state.hpp"
#include "audio/player/audio_player.hpp"
#include "playback/service.hpp"
#include "support/app_state_fixture.hpp"
#include "tui/buffer.hpp"
#include "tui/rect.hpp"

namespace test_support {

class ScriptedPlayer final : public audio::player::AudioPlayer {
 public:
  core::Result<void> play_decoded(const audio::decode::DecodedAudio&, bool, std::optional<trim::TrimPoints>) override {
    return {};
  }
  void play_raw(audio::player::RawAudio, bool, std::optional<trim::TrimPoints>) override {}
  void stop() override {}
  bool is_playing() const override { return false; }
  bool is_finished() const override { return true; }
  const std::filesystem::path* playing_path() const override { return nullptr; }
  std::optional<std::chrono::nanoseconds> position() const override { return std::nullopt; }
  core::Result<void> play_pad(std::size_t pad, const std::filesystem::path&, std::uint16_t, std::uint32_t,
                              audio::player::SharedSamples, bool, std::optional<trim::TrimPoints>) override {
    if (pad < 10) pad_playing[pad] = true;
    return {};
  }
  void stop_pad(std::size_t pad) override {
    if (pad < 10) pad_playing[pad] = false;
  }
  bool is_pad_playing(std::size_t pad) const override {
    ++playing_queries;
    return pad < 10 && pad_playing[pad];
  }
  std::optional<std::chrono::nanoseconds> pad_position(std::size_t pad) const override {
    return pad < 10 ? positions[pad] : std::nullopt;
  }
  const std::filesystem::path* pad_playing_path(std::size_t) const override { return nullptr; }
  float pad_amplitude(std::size_t pad) const override { return pad < 10 ? amplitudes[pad] : 0.0f; }
  void set_pad_gain(std::size_t, float) override {}
  void set_pad_sat(std::size_t, float) override {}
  void set_pad_pan(std::size_t, float) override {}
  void set_pad_width(std::size_t, float) override {}
  void set_pad_pitch(std::size_t, float) override {}
  void set_pad_hpf(std::size_t, float) override {}
  void set_pad_lpf(std::size_t, float) override {}
  void set_pad_reverb(std::size_t, float) override {}
  void set_pad_muted(std::size_t, bool) override {}
  void set_pad_duck_source(std::size_t, std::optional<std::size_t>) override {}
  void set_pad_duck_amount(std::size_t, float) override {}
  void set_pad_duck_ratio(std::size_t, float) override {}
  void set_pad_duck_threshold(std::size_t, float) override {}
  void set_pad_duck_attack(std::size_t, float) override {}
  void set_pad_duck_release(std::size_t, float) override {}
  float get_pad_duck_reduction(std::size_t pad) const override { return pad < 10 ? duck_reductions[pad] : 0.0f; }
  void cleanup_duck_reductions() override { ++cleanups; }
  audio::player::AudioHealth poll_audio_health() override { return {}; }
  std::optional<std::uint32_t> output_sample_rate() const override { return sample_rate; }
  audio::player::OutputPlayer* as_output_player() override { return nullptr; }
  const audio::player::OutputPlayer* as_output_player() const override { return nullptr; }

  std::array<bool, 10> pad_playing{};
  std::array<float, 10> amplitudes{};
  std::array<std::optional<std::chrono::nanoseconds>, 10> positions{};
  std::array<float, 10> duck_reductions{};
  std::optional<std::uint32_t> sample_rate = 44100;
  mutable std::size_t playing_queries = 0;
  std::size_t cleanups = 0;
};

// A playback service without decode workers' device, playing through a
// ScriptedPlayer.
std::unique_ptr<playback::PlaybackService> playback_with_scripted_player();
// Fixture options whose playback service plays through a ScriptedPlayer.
AppStateOptions scripted_player_options();
// The state's player as a ScriptedPlayer; null for another player or none.
ScriptedPlayer* scripted_player(app::AppState& state);

// Synthetic stereo audio of `frames` frames at 44.1 kHz, every sample at
// `value`, for the decoded-audio cache.
audio::decode::DecodedAudio constant_audio(const std::filesystem::path& path, std::size_t frames, float value);

struct PaneFixture {
  std::string_view name;
  bool needs_player = false;  // built on playback_with_scripted_player
  std::function<void(app::AppState&)> apply;
  std::function<void(tui::Buffer&, tui::Rect, const app::AppState&)> draw;
};

const std::vector<PaneFixture>& pane_fixtures();
// Null for an unknown name.
const PaneFixture* find_pane_fixture(std::string_view name);

}  // namespace test_support
