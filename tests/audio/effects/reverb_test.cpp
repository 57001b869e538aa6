/*
 * Drives the reverb stage with noise and impulses and checks the mix of dry and wet, the tail
 * after the input ends, and the delay lengths beneath it. The mix is read while samples are being
 * pulled, so a change during the tail takes effect at the next request. Mono and stereo get reverb
 * and a tail, while three channels pass through unchanged. One test runs a bare StereoReverb next
 * to the stage as its reference.
 */
#include "audio/effects/reverb.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string_view>

#include "audio/effects/test_signals.hpp"

namespace audio::effects {
namespace {

using Reverb = ReverbSource<SamplesBuffer>;

Reverb reverb_stage(const EffectParams& params, std::vector<float> samples, std::uint16_t channels,
                    std::uint32_t rate = 44100) {
  return Reverb(test_signals::buffer(std::move(samples), channels, rate), params.cells());
}

TEST(EffectsReverbTest, DelayLengthsAt44100) {
  const StereoReverb reverb(44100);
  // Lengths are cut down to whole samples, not rounded: 29.7 ms at 44.1 kHz is 1309.77 and gives
  // 1309.
  const std::size_t combs[] = {1309, 1636, 1812, 1927, 1327, 1618, 1777, 1980};
  for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(reverb.comb_length(i), combs[i]) << i;
  EXPECT_EQ(reverb.allpass_length(0), 220u);
  EXPECT_EQ(reverb.allpass_length(1), 74u);
}

TEST(EffectsReverbTest, DryIsExactAndADryVoiceHasNoTail) {
  for (const std::uint16_t channels : {1, 2}) {
    SCOPED_TRACE(channels);
    EffectParams params;
    // A mix of 0.001 still counts as dry. Equality of the whole vectors checks the length too, so
    // a single tail sample would fail.
    params.set_reverb(0.001f);
    const std::vector<float> input = test_signals::noise(500, channels);
    Reverb stage = reverb_stage(params, input, channels);
    EXPECT_EQ(test_signals::pull_all(stage), input);
  }
}

TEST(EffectsReverbTest, FullyWetMonoIsTheAverageOfBothReverbOutputs) {
  EffectParams params;
  params.set_reverb(1.0f);
  const std::vector<float> input = test_signals::noise(5000, 1);
  Reverb stage = reverb_stage(params, input, 1);
  // The reference has delay lines of its own, so it must use the same rate and take each sample in
  // step with the stage. The 5,000 samples outlast the longest comb of 1,980, so the output of
  // each comb is compared.
  StereoReverb reference(44100);
  for (std::size_t i = 0; i < input.size(); ++i) {
    const StereoReverb::Output out = reference.process(input[i], input[i]);
    ASSERT_FLOAT_EQ(*test_signals::next_sample(stage), (out.left + out.right) / 2.0f) << i;
  }
}

TEST(EffectsReverbTest, TailLengthCountsOutputSamples) {
  struct Case {
    std::string_view name;
    std::uint16_t channels;
    std::uint32_t rate;
    std::size_t input_samples;
    std::size_t total_samples;
  };
  // The tail is 2.5 * rate samples, counted across channels: 110,250 at 44.1 kHz and 120,000 at 48
  // kHz. Stereo spends two samples per frame, so the same rule lasts only 1.25 s there.
  const Case cases[] = {
      {"mono 44.1 kHz: 2.5 s of tail", 1, 44100, 4410, 4410 + 110250},
      {"stereo 48 kHz: 1.25 s of tail", 2, 48000, 9600, 9600 + 120000},
      {"three channels get no tail", 3, 44100, 3000, 3000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EffectParams params;
    params.set_reverb(1.0f);
    // The noise helper takes frames, hence the division: 9,600 stereo samples are 4,800 frames.
    Reverb stage = reverb_stage(params, test_signals::noise(c.input_samples / c.channels, c.channels),
                                c.channels, c.rate);
    const std::vector<float> out = test_signals::pull_all(stage);
    EXPECT_EQ(out.size(), c.total_samples);
    for (const float s : out) ASSERT_TRUE(std::isfinite(s));
  }
}

TEST(EffectsReverbTest, ThreeChannelsPassUntouched) {
  EffectParams params;
  params.set_reverb(1.0f);
  const std::vector<float> input = test_signals::noise(300, 3);
  Reverb stage = reverb_stage(params, input, 3);
  EXPECT_EQ(test_signals::pull_all(stage), input);
}

TEST(EffectsReverbTest, DryingDuringTheTailEndsAtTheNextRequestForGood) {
  EffectParams params;
  params.set_reverb(0.5f);
  Reverb stage = reverb_stage(params, test_signals::impulse(100, 1), 1);
  // The input is 100 mono samples long, so 1,000 pulls stop 900 samples into the tail.
  test_signals::pull(stage, 1000);  // into the tail
  ASSERT_TRUE(stage.input_ended());
  params.set_reverb(0.0f);
  EXPECT_EQ(test_signals::next_sample(stage), std::nullopt);
  // The request just above, made while dry, is what ended the stage. Raising the mix again must
  // not bring the tail back.
  params.set_reverb(0.5f);
  EXPECT_EQ(test_signals::next_sample(stage), std::nullopt);
}

TEST(EffectsReverbTest, ATailRingsAfterAnImpulse) {
  EffectParams params;
  params.set_reverb(0.5f);
  Reverb stage = reverb_stage(params, test_signals::impulse(10, 2), 2);
  const std::vector<float> out = test_signals::pull_all(stage);
  // The first comb (29.7 ms = 1309 samples at 44.1 kHz) answers after
  // its delay: the tail is not silent.
  float tail_peak = 0.0f;
  // Ten stereo frames are 20 samples, so index 20 is the first sample of the tail. The upper bound
  // of 1.0 catches feedback that builds up instead of dying away.
  for (std::size_t i = 20; i < out.size(); ++i) tail_peak = std::max(tail_peak, std::fabs(out[i]));
  EXPECT_GT(tail_peak, 0.01f);
  EXPECT_LT(tail_peak, 1.0f);
}

}  // namespace
}  // namespace audio::effects
