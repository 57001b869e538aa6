#pragma once
// An output player on the null backend with a fake clock, for the player
// tests: the test plays the device's part by rendering buffers itself.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audio/engine/null_backend.hpp"
#include "audio/player/output_player.hpp"
#include "support/fake_clock.hpp"

namespace player_test {

using audio::engine::NullAudioSystem;
using audio::engine::SampleFormat;
using audio::engine::StreamConfig;
using audio::player::OutputPlayer;

inline audio::player::SharedSamples shared(std::vector<float> samples) {
  return std::make_shared<const std::vector<float>>(std::move(samples));
}

// A system whose single default device "null" opens `config`.
inline std::shared_ptr<NullAudioSystem> system_with(StreamConfig config) {
  auto system = NullAudioSystem::create();
  system->set_devices({audio::engine::NullDevice{"null", true, config, {}}});
  return system;
}

class PlayerFixture {
 public:
  explicit PlayerFixture(StreamConfig config = StreamConfig{2, 48'000, SampleFormat::F32})
      : system(system_with(config)) {
    auto created =
        OutputPlayer::create(system->backend(), std::nullopt, settings::AudioHostChoice::Auto, clock);
    if (!created)
      ADD_FAILURE() << created.error().full_message();
    else
      player = std::move(*created);
  }

  // `frames` frames of the f32 stream, rendered in device-sized buffers.
  std::vector<float> render(std::size_t frames, std::size_t buffer_frames = 512) {
    std::vector<float> out;
    while (frames > 0) {
      const std::size_t n = std::min(frames, buffer_frames);
      const std::vector<float> part = system->render_as<float>(n);
      if (part.empty()) break;
      out.insert(out.end(), part.begin(), part.end());
      frames -= n;
    }
    return out;
  }

  std::uint64_t played_frames() const { return player->session_clock().played_frames->load(); }

  std::shared_ptr<test_support::FakeClock> clock = std::make_shared<test_support::FakeClock>();
  std::shared_ptr<NullAudioSystem> system;
  std::unique_ptr<OutputPlayer> player;
};

// Left channel of interleaved stereo.
inline std::vector<float> left(const std::vector<float>& stereo) {
  std::vector<float> out;
  for (std::size_t i = 0; i < stereo.size(); i += 2) out.push_back(stereo[i]);
  return out;
}

inline float peak(const std::vector<float>& samples, std::size_t from = 0) {
  float p = 0.0f;
  for (std::size_t i = from; i < samples.size(); ++i) p = std::max(p, std::abs(samples[i]));
  return p;
}

}  // namespace player_test
