#pragma once
// Test doubles for the playback service: a player that records what it is
// asked to play and reports the state the test sets, a stem side with a
// scripted cache and results, and a decode function whose decodes the test
// can hold back, count and fail.

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "audio/player/audio_player.hpp"
#include "core/path.hpp"
#include "playback/stem_side.hpp"
#include "playback/workers.hpp"

namespace playback_test {

struct PadStart {
  std::size_t pad;
  std::filesystem::path path;
  audio::player::SharedSamples samples;
  bool looped;
  std::optional<trim::TrimPoints> trim;
};

// One call of a pad parameter setter: its name without "set_pad_" ("gain",
// "duck_source", "muted", ...), the pad and the value (the duck source in
// `source`).
struct SetterCall {
  std::string_view name;
  std::size_t pad = 0;
  float value = 0.0f;
  std::optional<std::size_t> source;
  friend bool operator==(const SetterCall&, const SetterCall&) = default;
};

class FakePlayer final : public audio::player::AudioPlayer {
 public:
  core::Result<void> play_decoded(const audio::decode::DecodedAudio& audio, bool looped,
                                  std::optional<trim::TrimPoints> trim) override {
    previews.push_back(audio.path);
    preview_looped = looped;
    preview_trim = trim;
    preview_path = audio.path;
    preview_playing = true;
    return {};
  }
  void play_raw(audio::player::RawAudio audio, bool, std::optional<trim::TrimPoints>) override {
    raw_plays.push_back(audio.samples);
    preview_path.reset();
  }
  void stop() override {
    ++stops;
    preview_playing = false;
    preview_path.reset();
  }
  bool is_playing() const override { return preview_playing; }
  bool is_finished() const override { return false; }
  const std::filesystem::path* playing_path() const override { return preview_path ? &*preview_path : nullptr; }
  std::optional<std::chrono::nanoseconds> position() const override { return preview_position; }

  core::Result<void> play_pad(std::size_t pad, const std::filesystem::path& path, std::uint16_t, std::uint32_t,
                              audio::player::SharedSamples samples, bool looped,
                              std::optional<trim::TrimPoints> trim) override {
    pad_starts.push_back(PadStart{pad, path, samples, looped, trim});
    if (pad < 10) {
      pad_paths[pad] = path;
      pad_playing[pad] = true;
    }
    return {};
  }
  void stop_pad(std::size_t pad) override {
    pad_stops.push_back(pad);
    if (pad < 10) pad_playing[pad] = false;
  }
  bool is_pad_playing(std::size_t pad) const override { return pad < 10 && pad_playing[pad]; }
  std::optional<std::chrono::nanoseconds> pad_position(std::size_t pad) const override {
    return pad < 10 ? pad_positions[pad] : std::nullopt;
  }
  const std::filesystem::path* pad_playing_path(std::size_t pad) const override {
    return pad < 10 && pad_paths[pad] ? &*pad_paths[pad] : nullptr;
  }
  float pad_amplitude(std::size_t) const override { return 0.0f; }
  void set_pad_gain(std::size_t pad, float value) override { record("gain", pad, value); }
  void set_pad_sat(std::size_t pad, float value) override { record("sat", pad, value); }
  void set_pad_pan(std::size_t pad, float value) override { record("pan", pad, value); }
  void set_pad_width(std::size_t pad, float value) override { record("width", pad, value); }
  void set_pad_pitch(std::size_t pad, float value) override { record("pitch", pad, value); }
  void set_pad_hpf(std::size_t pad, float value) override { record("hpf", pad, value); }
  void set_pad_lpf(std::size_t pad, float value) override { record("lpf", pad, value); }
  void set_pad_reverb(std::size_t pad, float value) override { record("reverb", pad, value); }
  void set_pad_muted(std::size_t pad, bool muted) override {
    record("muted", pad, muted ? 1.0f : 0.0f);
    if (pad < 10) pad_muted[pad] = muted;
  }
  void set_pad_duck_source(std::size_t pad, std::optional<std::size_t> source) override {
    setter_calls.push_back(SetterCall{"duck_source", pad, 0.0f, source});
  }
  void set_pad_duck_amount(std::size_t pad, float value) override { record("duck_amount", pad, value); }
  void set_pad_duck_ratio(std::size_t pad, float value) override { record("duck_ratio", pad, value); }
  void set_pad_duck_threshold(std::size_t pad, float value) override { record("duck_threshold", pad, value); }
  void set_pad_duck_attack(std::size_t pad, float value) override { record("duck_attack", pad, value); }
  void set_pad_duck_release(std::size_t pad, float value) override { record("duck_release", pad, value); }
  float get_pad_duck_reduction(std::size_t) const override { return 0.0f; }
  void cleanup_duck_reductions() override {}
  audio::player::AudioHealth poll_audio_health() override { return health; }
  std::optional<std::uint32_t> output_sample_rate() const override { return 48000; }
  audio::player::OutputPlayer* as_output_player() override { return nullptr; }
  const audio::player::OutputPlayer* as_output_player() const override { return nullptr; }

  audio::player::AudioHealth health{};  // what every health poll reports
  std::vector<std::filesystem::path> previews;
  std::vector<audio::player::SharedSamples> raw_plays;
  bool preview_looped = false;
  std::optional<trim::TrimPoints> preview_trim;
  std::optional<std::filesystem::path> preview_path;
  bool preview_playing = false;
  std::optional<std::chrono::nanoseconds> preview_position;
  int stops = 0;
  std::vector<PadStart> pad_starts;
  std::vector<std::size_t> pad_stops;
  std::array<std::optional<std::filesystem::path>, 10> pad_paths{};
  std::array<bool, 10> pad_playing{};
  std::array<std::optional<std::chrono::nanoseconds>, 10> pad_positions{};
  // Every parameter setter call in order (a mute as 1 or 0), and the last
  // mute each pad was given.
  std::vector<SetterCall> setter_calls;
  std::array<bool, 10> pad_muted{};

 private:
  void record(std::string_view name, std::size_t pad, float value) {
    setter_calls.push_back(SetterCall{name, pad, value, std::nullopt});
  }
};

class FakeStemSide final : public playback::StemSide {
 public:
  std::optional<playback::StemAudio> cached(const std::filesystem::path& path,
                                            audio::stems::StemType stem) override {
    const auto found = cache.find({core::PathKey(path), stem});
    if (found == cache.end()) return std::nullopt;
    return found->second;
  }
  bool contains(const std::filesystem::path& path, audio::stems::StemType stem) const override {
    return cache.contains({core::PathKey(path), stem});
  }
  bool tool_available() const override { return available; }
  void set_tool_available(bool value) override { available = value; }
  core::Result<std::optional<playback::StemAudio>> request_stem(const std::filesystem::path& path,
                                                                audio::stems::StemType, std::size_t pad) override {
    requests.emplace_back(path, pad);
    return next_request;
  }
  std::vector<playback::StemResult> collect_finished() override { return std::exchange(finished, {}); }
  std::optional<std::size_t> separating_pad() const override { return std::nullopt; }
  const std::set<std::size_t>& waiting_pads() const override { return waiting; }

  std::map<std::pair<core::PathKey, audio::stems::StemType>, playback::StemAudio> cache;
  bool available = true;
  core::Result<std::optional<playback::StemAudio>> next_request = std::optional<playback::StemAudio>{};
  std::vector<std::pair<std::filesystem::path, std::size_t>> requests;
  std::vector<playback::StemResult> finished;
  std::set<std::size_t> waiting;
};

// Synthetic audio: `frames` stereo frames at 44.1 kHz.
audio::decode::DecodedAudio synthetic_audio(const std::filesystem::path& path, std::size_t frames = 44100);

// Decodes paths synthetically (a path containing "bad" fails with an
// "open(...)" chain), counts decodes per path, and holds every decode while
// `hold` is set; a held decode whose worker is told to stop gives up and
// counts as stopped. Released when the last worker lets its copy go, which
// fulfils `workers_gone`.
class DecodeScript {
 public:
  DecodeScript();
  ~DecodeScript();

  playback::DecodeFunction function();
  void set_hold(bool hold);
  // Waits until `count` decodes have started in all (at most 10 s).
  bool wait_started(int count);
  int calls(const std::filesystem::path& path) const;
  // Held decodes that ended because their worker was told to stop.
  int stopped() const;
  std::vector<playback::DecodeMode> modes(const std::filesystem::path& path) const;

  struct Shared;
  std::shared_ptr<Shared> shared;
  std::future<void> workers_gone;
};

}  // namespace playback_test
