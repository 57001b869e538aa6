/*
 * Runs samples through the resampling stage and reads its behaviour from the output's length and
 * values. Pitch sets the reading speed to 1 + pitch, so raising it shortens the sound. Until the
 * pitch first moves far enough from zero the stage passes its input through; after that it goes on
 * resampling, even back at zero. Ramps, whose values equal their frame numbers, make the read
 * position visible.
 */
#include "audio/effects/pitch.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string_view>

#include "audio/effects/test_signals.hpp"

namespace audio::effects {
namespace {

using Pitch = PitchSource<SamplesBuffer>;

Pitch pitch_stage(const EffectParams& params, std::vector<float> samples, std::uint16_t channels) {
  return Pitch(test_signals::buffer(std::move(samples), channels), params.cells());
}

// A ramp: sample n holds n, so resampled output shows the read position.
std::vector<float> ramp(std::size_t frames, std::uint16_t channels) {
  // Channel c is raised by 0.5 * c, so frame 3 in stereo is 3.0, 3.5. A mix-up between channels
  // would show as an error of a half.
  std::vector<float> samples;
  for (std::size_t f = 0; f < frames; ++f) {
    for (std::uint16_t c = 0; c < channels; ++c) samples.push_back(static_cast<float>(f) + 0.5f * c);
  }
  return samples;
}

TEST(EffectsPitchTest, SpeedChangesTheLength) {
  struct Case {
    std::string_view name;
    float pitch;
    double expected_frames;
  };
  // The length is the input's frames divided by the speed: 44100 / 1.24 is about 35,565 frames and
  // 44100 / 0.76 about 58,026. The check allows two frames either way for the ends.
  const Case cases[] = {
      {"+0.24 plays 1.24 times as fast", 0.24f, 44100 / 1.24},
      {"-0.24 plays at 0.76 of the speed", -0.24f, 44100 / 0.76},
      {"+0.1", 0.1f, 44100 / 1.1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EffectParams params;
    params.set_pitch(c.pitch);
    Pitch stage = pitch_stage(params, test_signals::sine(44100, 2, 300.0, 44100), 2);
    const std::vector<float> out = test_signals::pull_all(stage);
    ASSERT_EQ(out.size() % 2, 0u);
    EXPECT_NEAR(static_cast<double>(out.size() / 2), c.expected_frames, 2.0);
  }
}

TEST(EffectsPitchTest, UntouchedUntilThePitchFirstMoves) {
  EffectParams params;
  params.set_pitch(0.0009f);  // below the 0.001 that starts resampling
  const std::vector<float> input = test_signals::noise(1000, 2);
  Pitch stage = pitch_stage(params, input, 2);
  EXPECT_EQ(test_signals::pull_all(stage), input);
  // The stage never switched over, even with the whole input played, which is why the output can
  // match bit for bit.
  EXPECT_FALSE(stage.started());
}

TEST(EffectsPitchTest, InterpolatesBetweenFramesPerChannel) {
  EffectParams params;
  params.set_pitch(0.24f);
  Pitch stage = pitch_stage(params, ramp(100, 2), 2);
  const std::vector<float> out = test_signals::pull(stage, 10);
  // Read positions 0, 1.24, 2.48, ...: each channel interpolates its own ramp.
  for (std::size_t frame = 0; frame < 5; ++frame) {
    const float position = 1.24f * static_cast<float>(frame);
    // Linear interpolation on a ramp returns the position itself: at 1.24 the left side blends 1
    // and 2 into 1.24, and the right side blends 1.5 and 2.5 into 1.74.
    EXPECT_NEAR(out[frame * 2], position, 1e-4f) << frame;
    EXPECT_NEAR(out[frame * 2 + 1], position + 0.5f, 1e-4f) << frame;
  }
}

TEST(EffectsPitchTest, BackAtZeroItKeepsResamplingOneFrameLate) {
  EffectParams params;
  params.set_pitch(0.2f);
  Pitch stage = pitch_stage(params, ramp(1000, 1), 1);
  test_signals::pull(stage, 3);  // positions 0, 1.2, 2.4; next at 3.6
  // Returning to zero must not snap to a whole frame or hand over to the untouched path, since
  // either would make the sound jump. The next values are 3.6, 4.6, 5.6 and 6.6.
  params.set_pitch(0.0f);
  const std::vector<float> out = test_signals::pull(stage, 4);
  ASSERT_EQ(out.size(), 4u);
  EXPECT_TRUE(stage.started());
  // The position 3.6 was reached before the change; at speed 1 the
  // fractional offset stays.
  for (std::size_t i = 0; i < out.size(); ++i) {
    EXPECT_NEAR(out[i], 3.6f + static_cast<float>(i), 1e-4f) << i;
  }
  // The positions keep their .6, so 998.6 is the last one with a frame on both sides. The closing
  // 999.0 is the last frame held for position 999.6, where there is no later frame to blend with.
  const std::vector<float> rest = test_signals::pull_all(stage);
  // Played to the last frame (999), then the read position passes it.
  EXPECT_NEAR(rest.back(), 999.0f, 1e-4f);
}

TEST(EffectsPitchTest, TooShortInputsEnd) {
  struct Case {
    std::string_view name;
    std::vector<float> samples;
    std::uint16_t channels;
  };
  const Case cases[] = {
      {"empty", {}, 1},
      {"half a stereo frame", {0.5f}, 2},
      {"one frame", {0.5f, 0.25f}, 2},
      {"odd stereo", {0.1f, 0.2f, 0.3f}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EffectParams params;
    params.set_pitch(0.1f);
    Pitch stage = pitch_stage(params, c.samples, c.channels);
    const std::vector<float> out = test_signals::pull_all(stage, 100);
    // Whether a lone frame sounds is left open, but the two checks together still bind: half a
    // stereo frame may give at most one sample and only whole frames, so it must give none.
    EXPECT_LE(out.size(), c.samples.size());
    EXPECT_EQ(out.size() % c.channels, 0u);
    EXPECT_EQ(test_signals::next_sample(stage), std::nullopt);
  }
}

}  // namespace
}  // namespace audio::effects
