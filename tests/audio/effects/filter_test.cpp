/*
 * Checks a high-pass and a low-pass stage, alone or chained with the high-pass first, both reading
 * their cut-offs from shared parameter cells. Near the ends of the range a stage is off and must
 * return its input bit for bit. Other tests measure the settled peak of a constant or a tone, and
 * follow how a cut-off changed between pulls reaches the coefficient and the per-channel states.
 */
#include "audio/effects/filter.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string_view>

#include "audio/effects/test_signals.hpp"

namespace audio::effects {
namespace {

using Hpf = HpfSource<SamplesBuffer>;
using Lpf = LpfSource<SamplesBuffer>;
using Filters = LpfSource<Hpf>;

// Peak of the second half of `samples`, past the filter's settling.
float settled_peak(const std::vector<float>& samples, std::uint16_t channels = 1,
                   std::uint16_t channel = 0) {
  float peak = 0.0f;
  // Starting at half the length keeps i an absolute index, so i % channels still names the
  // channel. An empty input yields 0.
  for (std::size_t i = samples.size() / 2; i < samples.size(); ++i) {
    if (i % channels == channel) peak = std::max(peak, std::fabs(samples[i]));
  }
  return peak;
}

TEST(EffectsFilterTest, CoefficientOfTheCutOff) {
  // The value is exp(-2 * pi * 1000 / 44100) = exp(-0.1425) = 0.8672; a higher cut-off gives a
  // smaller coefficient.
  EXPECT_NEAR(one_pole_coefficient(1000.0f, 44100.0f), 0.8672f, 0.0001f);
  // Above 0.4999 of the rate it is the coefficient of 0.4999.
  EXPECT_FLOAT_EQ(one_pole_coefficient(30000.0f, 44100.0f),
                  one_pole_coefficient(0.4999f * 44100.0f, 44100.0f));
  EXPECT_NEAR(one_pole_coefficient(30000.0f, 44100.0f), 0.043241072f, 1e-7f);
}

TEST(EffectsFilterTest, OffSettingsPassTheSignalUntouched) {
  struct Case {
    std::string_view name;
    float hpf;
    float lpf;
  };
  const Case cases[] = {
      {"defaults", 20.0f, 20000.0f},
      {"hpf 20.5 is still off", 20.5f, 20000.0f},
      {"lpf 19999 is off", 20.0f, 19999.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EffectParams params;
    params.set_hpf(c.hpf);
    params.set_lpf(c.lpf);
    const std::vector<float> input = test_signals::noise(2000, 2);
    Filters stages(Hpf(test_signals::buffer(input, 2), params.cells()), params.cells());
    // Exact equality is intended: even a filter with almost no effect would alter the rounding of
    // noise.
    EXPECT_EQ(test_signals::pull_all(stages), input);
  }
}

TEST(EffectsFilterTest, ShapesTheSpectrum) {
  struct Case {
    std::string_view name;
    float hpf;
    float lpf;
    double tone_hz;  // 0 for DC
    float min_peak;
    float max_peak;
  };
  // Tones have amplitude 0.5, DC is 1.0. In the last row a single pole would leave about 0.027 of
  // the tone, so the 0.0005 limit demands a steeper slope.
  const Case cases[] = {
      {"hpf 20.6 engages and removes DC", 20.6f, 20000.0f, 0.0, 0.0f, 0.01f},
      {"hpf 200 removes DC", 200.0f, 20000.0f, 0.0, 0.0f, 1e-4f},
      {"hpf 200 passes 5 kHz", 200.0f, 20000.0f, 5000.0, 0.43f, 0.5f},
      {"lpf 5000 passes DC", 20.0f, 5000.0f, 0.0, 0.999f, 1.001f},
      {"lpf 500 attenuates 10 kHz strongly", 20.0f, 500.0f, 10000.0, 0.0f, 0.0005f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EffectParams params;
    params.set_hpf(c.hpf);
    params.set_lpf(c.lpf);
    std::vector<float> input = c.tone_hz == 0.0 ? test_signals::dc(44100, 1)
                                                : test_signals::sine(44100, 1, c.tone_hz, 44100, 0.5f);
    Filters stages(Hpf(test_signals::buffer(std::move(input), 1), params.cells()), params.cells());
    // The second half starts after 0.5 s, by which time even the 20.6 Hz high-pass has let its DC
    // step die away.
    const float peak = settled_peak(test_signals::pull_all(stages));
    EXPECT_GE(peak, c.min_peak);
    EXPECT_LE(peak, c.max_peak);
  }
}

TEST(EffectsFilterTest, CoefficientMovesOnlyWithMoreThanATenthOfAHertz) {
  EffectParams params;
  params.set_lpf(1000.0f);
  Lpf lpf(test_signals::buffer(test_signals::dc(100, 1), 1), params.cells());
  // Available before the first pull, so the coefficient is already set at construction.
  const float initial = lpf.coefficient();
  params.set_lpf(1000.05f);
  // The cut-off is looked at when a sample is pulled, so each change needs one pull before the
  // check. A move of 0.05 Hz is ignored, while 1000.2 is 0.2 Hz from the applied 1000 and takes
  // effect.
  test_signals::next_sample(lpf);
  EXPECT_EQ(lpf.coefficient(), initial);
  params.set_lpf(1000.2f);
  test_signals::next_sample(lpf);
  EXPECT_EQ(lpf.coefficient(), one_pole_coefficient(1000.2f, 44100.0f));
}

TEST(EffectsFilterTest, ChannelPositionAdvancesWhileOff) {
  // Left DC, right silence. Three samples pass with the filter off (an odd
  // count), then it engages: the right channel's states must see only the
  // right channel's zeros.
  std::vector<float> input;
  for (int i = 0; i < 2000; ++i) {
    input.push_back(1.0f);
    input.push_back(0.0f);
  }
  EffectParams params;
  Lpf lpf(test_signals::buffer(input, 2), params.cells());
  // Takes left, right, left, so the next sample out is a right one.
  test_signals::pull(lpf, 3);
  params.set_lpf(1000.0f);
  const std::vector<float> out = test_signals::pull_all(lpf);
  // out[0] is the right sample of frame 1.
  for (std::size_t i = 0; i < out.size(); i += 2) ASSERT_EQ(out[i], 0.0f) << i;
  // 4000 - 3 = 3997 samples remain, so the last index, 3996, is even and belongs to the right
  // channel; the one before it is left.
  EXPECT_EQ(out.back(), 0.0f);
  EXPECT_GT(out[out.size() - 2], 0.99f);  // left settled at DC
}

}  // namespace
}  // namespace audio::effects
