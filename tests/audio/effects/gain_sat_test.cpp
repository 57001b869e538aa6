#include <gtest/gtest.h>

#include <cmath>
#include <string_view>

#include "audio/effects/gain.hpp"
#include "audio/effects/sat.hpp"
#include "audio/effects/test_signals.hpp"

namespace audio::effects {
namespace {

using Stages = SatSource<GainSource<SamplesBuffer>>;

Stages gain_and_sat(const EffectParams& params, std::vector<float> samples, std::uint16_t channels,
                    std::uint32_t rate = 44100) {
  return Stages(GainSource<SamplesBuffer>(test_signals::buffer(std::move(samples), channels, rate),
                                          params.cells()),
                params.cells());
}

TEST(EffectsGainSatTest, BelowTheBypassAmountTheOutputIsExactlyInputTimesGain) {
  for (const float sat : {0.0f, 0.0009f}) {
    SCOPED_TRACE(sat);
    EffectParams params;
    params.set_gain(2.5f);
    params.set_sat(sat);
    const std::vector<float> input = test_signals::noise(500, 2);
    Stages stages = gain_and_sat(params, input, 2);
    const std::vector<float> out = test_signals::pull_all(stages);
    ASSERT_EQ(out.size(), input.size());
    for (std::size_t i = 0; i < input.size(); ++i) ASSERT_EQ(out[i], input[i] * 2.5f) << i;
  }
}

TEST(EffectsGainSatTest, OutputGainFollowsTheAmount) {
  struct Case {
    double amount;
    double gain;
  };
  for (const Case& c : {Case{0.001, 1.7544}, Case{0.5, 1.4067}, Case{1.0, 1.625}}) {
    SCOPED_TRACE(c.amount);
    EXPECT_NEAR(saturation_parameters(c.amount).gain, c.gain, 5e-5);
  }
}

TEST(EffectsGainSatTest, TheFastCothMatchesOneOverTanh) {
  for (double magnitude = 0.0001; magnitude < 60.0; magnitude *= 1.07) {
    for (const double q : {magnitude, -magnitude}) {
      SCOPED_TRACE(q);
      const double reference = 1.0 / std::tanh(q);
      EXPECT_NEAR(SaturationChannel::coth_of(q), reference, std::fabs(reference) * 1e-13);
    }
  }
}

TEST(EffectsGainSatTest, ParametersFollowAJumpFromOffAtOnceButIgnoreTinyMoves) {
  struct Case {
    std::string_view name;
    float before;
    float after;
    float computed_after_one_sample;
    float computed_after_many;
  };
  const Case cases[] = {
      // From bypass the first processed sample always recomputes.
      {"0 -> 0.3", 0.0f, 0.3f, 0.3f, 0.3f},
      // A move of 0.0005 is below the 0.001 step: never picked up.
      {"0.30 -> 0.3005", 0.30f, 0.3005f, 0.30f, 0.30f},
      // A real move waits for the 64-sample update.
      {"0.30 -> 0.5", 0.30f, 0.5f, 0.30f, 0.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EffectParams params;
    params.set_sat(c.before);
    Stages stages = gain_and_sat(params, test_signals::sine(4000, 1, 220.0, 44100), 1);
    test_signals::pull(stages, 10);
    params.set_sat(c.after);
    test_signals::pull(stages, 1);
    EXPECT_EQ(stages.computed_amount(), c.computed_after_one_sample);
    test_signals::pull(stages, 200);
    EXPECT_EQ(stages.computed_amount(), c.computed_after_many);
  }
}

TEST(EffectsGainSatTest, ABypassResetsTheMagneticState) {
  // Saturate, bypass, saturate again: the second run must sound like a
  // fresh stage, not carry the old magnetisation.
  const std::vector<float> tone = test_signals::sine(300, 1, 440.0, 44100, 0.8f);
  EffectParams fresh_params;
  fresh_params.set_sat(0.7f);
  Stages fresh = gain_and_sat(fresh_params, tone, 1);
  const std::vector<float> expected = test_signals::pull_all(fresh);

  std::vector<float> input = test_signals::sine(300, 1, 440.0, 44100, 0.8f);
  input.insert(input.end(), 10, 0.25f);  // bypassed stretch
  input.insert(input.end(), tone.begin(), tone.end());
  EffectParams params;
  params.set_sat(0.7f);
  Stages stages = gain_and_sat(params, input, 1);
  test_signals::pull(stages, 300);
  params.set_sat(0.0f);
  EXPECT_EQ(test_signals::pull(stages, 10), std::vector<float>(10, 0.25f));
  params.set_sat(0.7f);
  EXPECT_EQ(test_signals::pull_all(stages), expected);
}

TEST(EffectsGainSatTest, ChannelsKeepTheirOwnStateAndOutputStaysBounded) {
  // Left loud noise, right silence: the right channel's record never sees a
  // field, so it stays exactly 0.
  std::vector<float> input;
  const std::vector<float> loud = test_signals::noise(2000, 1, 4.0f);
  for (const float s : loud) {
    input.push_back(s);
    input.push_back(0.0f);
  }
  EffectParams params;
  params.set_gain(4.0f);
  params.set_sat(1.0f);
  Stages stages = gain_and_sat(params, input, 2);
  const std::vector<float> out = test_signals::pull_all(stages);
  ASSERT_EQ(out.size(), input.size());
  bool left_moved = false;
  for (std::size_t i = 0; i < out.size(); ++i) {
    ASSERT_TRUE(std::isfinite(out[i])) << i;
    // |M| is at most 20 before the model resets it.
    ASSERT_LE(std::fabs(out[i]), 20.0f * 1.7544f) << i;
    if (i % 2 == 1) {
      ASSERT_EQ(out[i], 0.0f) << i;
    }
    if (i % 2 == 0 && out[i] != 0.0f) left_moved = true;
  }
  EXPECT_TRUE(left_moved);
}

TEST(EffectsGainSatTest, SaturationCompressesAndKeepsTheSignOfASine) {
  EffectParams params;
  params.set_sat(1.0f);
  Stages stages = gain_and_sat(params, test_signals::sine(44100, 1, 100.0, 44100, 0.9f), 1);
  const std::vector<float> out = test_signals::pull_all(stages);
  float positive_peak = 0.0f;
  float negative_peak = 0.0f;
  // Skip the first cycle while the model settles.
  for (std::size_t i = 441; i < out.size(); ++i) {
    positive_peak = std::max(positive_peak, out[i]);
    negative_peak = std::min(negative_peak, out[i]);
  }
  EXPECT_GT(positive_peak, 0.1f);
  EXPECT_LT(negative_peak, -0.1f);
  // Odd symmetry of the model: equal positive and negative peaks.
  EXPECT_NEAR(positive_peak, -negative_peak, 0.02f);
}

}  // namespace
}  // namespace audio::effects
