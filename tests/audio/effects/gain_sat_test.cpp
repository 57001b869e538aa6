#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "audio/effects/gain.hpp"
#include "audio/effects/sat.hpp"
#include "audio/effects/test_signals.hpp"
#include "audio/reference/gain.hpp"
#include "audio/reference/sample_buffers.hpp"
#include "audio/reference/sat.hpp"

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

// The model is ill-conditioned where loud noise drives it to the |M| = 20
// reset: there a change of one rounding in its arithmetic moves the output
// by up to 1e-4, so the block path must do the per-sample model's
// operations in its order, and its samples must be identical. Hard inputs
// (full-scale noise, silence after a loud sound), every amount from 0.001 to
// 1, mono, stereo and three channels, the amount moved between blocks across
// the 64-sample update, tiny moves and bypasses, blocks that split frames.
TEST(EffectsGainSatTest, BlocksGiveExactlyTheSamplesOfThePerSampleModel) {
  using Reference = reference_chain::SatSource<reference_chain::GainSource<reference_chain::SamplesBuffer>>;
  struct Case {
    std::string_view name;
    std::uint16_t channels;
    std::uint32_t rate;
    std::vector<float> input;
    std::function<float(std::size_t)> amount_for_block;
    bool reaches_reset;  // drives the model to its |M| = 20 reset
  };
  auto loud_then_silent = [](std::uint16_t channels) {
    std::vector<float> samples = test_signals::noise(24000, channels, 1.0f, 11);
    samples.resize(samples.size() * 2, 0.0f);
    return samples;
  };
  auto sweep = [](std::size_t block) { return 0.001f + 0.999f * static_cast<float>(block % 28) / 27.0f; };
  auto moves = [](std::size_t block) {
    constexpr float kAmounts[] = {0.3f, 0.3005f, 0.301f, 0.5f, 0.0f, 0.0009f, 0.7f, 0.001f, 1.0f, 0.05f, 0.999f};
    return kAmounts[block % std::size(kAmounts)];
  };
  const Case cases[] = {
      {"stereo full-scale noise, amounts 0.001 to 1", 2, 48000, test_signals::noise(48000, 2, 1.0f, 5), sweep,
       true},
      {"mono full-scale noise, amounts 0.001 to 1", 1, 44100, test_signals::noise(48000, 1, 1.0f, 6), sweep,
       true},
      {"stereo silence after loud noise, moved amounts", 2, 44100, loud_then_silent(2), moves, true},
      {"mono silence after loud noise, moved amounts", 1, 48000, loud_then_silent(1), moves, true},
      {"three channels of a sine, moved amounts", 3, 48000, test_signals::sine(20000, 3, 330.0, 48000, 0.9f),
       moves, false},
  };
  constexpr std::size_t kBlockSizes[] = {512, 1, 63, 64, 65, 2, 3, 509, 777, 128};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    EffectParams block_params;
    EffectParams sample_params;
    block_params.set_gain(1.3f);
    sample_params.set_gain(1.3f);
    Stages blocks = Stages(GainSource<SamplesBuffer>(test_signals::buffer(c.input, c.channels, c.rate),
                                                     block_params.cells()),
                           block_params.cells());
    Reference samples(reference_chain::GainSource<reference_chain::SamplesBuffer>(
                          reference_chain::SamplesBuffer(c.channels, c.rate, c.input), sample_params.cells()),
                      sample_params.cells());
    std::size_t position = 0;
    std::size_t differing = 0;
    std::size_t reset_samples = 0;
    std::string first_difference;
    std::vector<float> block_out;
    for (std::size_t block = 0; position < c.input.size(); ++block) {
      block_params.set_sat(c.amount_for_block(block));
      sample_params.set_sat(c.amount_for_block(block));
      block_out.assign(kBlockSizes[block % std::size(kBlockSizes)], 0.0f);
      const std::size_t got = blocks.process(block_out);
      for (std::size_t i = 0; i < got; ++i, ++position) {
        float expected = 0.0f;
        ASSERT_TRUE(samples.pull(expected)) << position;
        if (expected == 0.0f && c.input[position] != 0.0f) ++reset_samples;
        if (std::bit_cast<std::uint32_t>(expected) != std::bit_cast<std::uint32_t>(block_out[i]) &&
            differing++ == 0) {
          first_difference = "sample " + std::to_string(position) + ": " + std::to_string(expected) +
                             " vs " + std::to_string(block_out[i]);
        }
      }
      ASSERT_EQ(blocks.computed_amount(), samples.computed_amount()) << "after block " << block;
      if (got == 0) break;
    }
    EXPECT_EQ(position, c.input.size());
    EXPECT_EQ(differing, 0u) << first_difference;
    if (c.reaches_reset) {
      EXPECT_GT(reset_samples, 0u);
    }
  }
}

}  // namespace
}  // namespace audio::effects
