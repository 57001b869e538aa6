/*
 * Feeds short known signals through a pan stage wrapped by a width stage and compares the samples
 * that come out. Both stages read the same parameter cells, so a test sets pan and width on one
 * EffectParams and then pulls from the outer stage. The cases cover the gain laws on stereo, the
 * bypass for other channel counts and an input that ends in the middle of a frame.
 */
#include <gtest/gtest.h>

#include <string_view>

#include "audio/effects/pan.hpp"
#include "audio/effects/test_signals.hpp"
#include "audio/effects/width.hpp"

namespace audio::effects {
namespace {

using PanWidth = WidthSource<PanSource<SamplesBuffer>>;

// Samples pass through pan first and width second, so width works on the already panned pair.
PanWidth pan_width(const EffectParams& params, std::vector<float> samples, std::uint16_t channels) {
  return PanWidth(PanSource<SamplesBuffer>(test_signals::buffer(std::move(samples), channels),
                                           params.cells()),
                  params.cells());
}

TEST(EffectsPanWidthTest, ConstantPowerPanOfStereo) {
  struct Case {
    std::string_view name;
    float pan;
    float left;
    float right;
  };
  // The angle is (pan + 1) * pi / 4, with its cosine on the left and its sine on the right. For
  // 0.3 that is 1.021 rad, giving about 0.5225 and 0.8526, whose squares add up to 1. Width stays
  // at its default and must not disturb these gains.
  const Case cases[] = {
      {"centre is -3 dB on both sides", 0.0f, 0.70710677f, 0.70710677f},
      {"hard left", -1.0f, 1.0f, 0.0f},
      {"hard right", 1.0f, 0.0f, 1.0f},
      {"a third right", 0.3f, std::cos(1.3f * 0.25f * 3.14159265f),
       std::sin(1.3f * 0.25f * 3.14159265f)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EffectParams params;
    params.set_pan(c.pan);
    PanWidth stages = pan_width(params, test_signals::dc(4, 2), 2);
    const std::vector<float> out = test_signals::pull_all(stages);
    ASSERT_EQ(out.size(), 8u);
    for (std::size_t i = 0; i < out.size(); i += 2) {
      EXPECT_NEAR(out[i], c.left, 1e-6f);
      EXPECT_NEAR(out[i + 1], c.right, 1e-6f);
    }
  }
}

TEST(EffectsPanWidthTest, OnlyStereoIsPannedAndWidened) {
  // Hard left and full width would change a stereo signal plainly, so exact equality here shows
  // that both stages step aside.
  for (const std::uint16_t channels : {1, 3}) {
    SCOPED_TRACE(channels);
    EffectParams params;
    params.set_pan(-1.0f);
    params.set_width(1.0f);
    const std::vector<float> input = test_signals::noise(301, channels);
    PanWidth stages = pan_width(params, input, channels);
    EXPECT_EQ(test_signals::pull_all(stages), input);
  }
}

TEST(EffectsPanWidthTest, WidthScalesTheSideSignal) {
  struct Case {
    std::string_view name;
    // The side is scaled by 1 + width: at 0.5 it grows from 0.3 to 0.45, giving 0.95 and 0.05. At
    // +1 the left side passes 1.0 and is not clipped.
    float width;
    float left;
    float right;
  };
  // Input pair L = 0.8, R = 0.2: mid 0.5, side 0.3.
  const Case cases[] = {
      {"-1 is mono", -1.0f, 0.5f, 0.5f},
      {"0 leaves the pair", 0.0f, 0.8f, 0.2f},
      {"+1 doubles the side", 1.0f, 1.1f, -0.1f},
      {"+0.5", 0.5f, 0.95f, 0.05f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EffectParams params;
    params.set_pan(0.0f);
    params.set_width(c.width);
    // Pan at centre scales both sides by the same factor.
    const float centre = 0.70710677f;
    // Dividing by the centre gain cancels the pan stage, so width sees 0.8 and 0.2. The second
    // frame repeats the first to show that no state carries over.
    PanWidth stages = pan_width(params, {0.8f / centre, 0.2f / centre, 0.8f / centre, 0.2f / centre}, 2);
    const std::vector<float> out = test_signals::pull_all(stages);
    ASSERT_EQ(out.size(), 4u);
    EXPECT_NEAR(out[0], c.left, 1e-5f);
    EXPECT_NEAR(out[1], c.right, 1e-5f);
    EXPECT_NEAR(out[2], c.left, 1e-5f);
    EXPECT_NEAR(out[3], c.right, 1e-5f);
  }
}

TEST(EffectsPanWidthTest, AnOddStereoSampleAtTheEndIsDropped) {
  EffectParams params;
  PanWidth stages = pan_width(params, {0.1f, 0.2f, 0.3f, 0.4f, 0.5f}, 2);
  // Five samples are two whole frames and a lone left sample, and only the whole frames come out.
  EXPECT_EQ(test_signals::pull_all(stages).size(), 4u);
  EXPECT_EQ(test_signals::next_sample(stages), std::nullopt);  // and stays ended
}

}  // namespace
}  // namespace audio::effects
