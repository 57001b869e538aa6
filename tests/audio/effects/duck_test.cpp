/*
 * Checks a ducking stage that lowers its input by a reduction computed from the level of one
 * chosen meter. Tests set parameters and meter levels in a fixture, build the stage on a short
 * buffer and pull samples. The shared cells carry data both ways: settings reach the stage and its
 * reduction comes back. With the input at a constant 1.0, the output is one minus the reduction.
 */
#include "audio/effects/duck.hpp"

#include <gtest/gtest.h>

#include <string_view>

#include "audio/effects/test_signals.hpp"

namespace audio::effects {
namespace {

using Duck = DuckSource<SamplesBuffer>;

struct DuckFixture {
  EffectParams params;
  metering::SharedMeters meters;

  // The stage shares the cells of params, so settings changed after make() still reach it.
  Duck make(std::vector<float> samples, std::uint16_t channels, std::uint32_t rate = 44100) {
    return Duck(test_signals::buffer(std::move(samples), channels, rate), params.cells(), meters);
  }
};

TEST(EffectsDuckTest, IntervalAndCoefficientsAt44100) {
  EXPECT_EQ(duck_interval(44100), 44u);
  EXPECT_EQ(duck_interval(48000), 48u);
  EXPECT_EQ(duck_interval(1999), 1u);  // quotient 1 is below 2
  DuckFixture f;
  const Duck duck = f.make({}, 1);
  EXPECT_NEAR(duck.attack_coefficient(), 0.329f, 0.0005f);
  EXPECT_NEAR(duck.release_coefficient(), 0.00383f, 0.00001f);
}

TEST(EffectsDuckTest, SteadyKeySettlesAtTheTargetReduction) {
  struct Case {
    std::string_view name;
    float key_level;
    float ratio;
    float threshold;
    float amount;
    float reduction;
  };
  // First row: key 0.5 * 1.5 = 0.75, less the threshold 0.05 is 0.7, times 1 - 1/6 is 0.5833, over
  // 0.95 + 0.001 gives 0.6134. In the last row the key 1.0 * 2.0 is held at 1.0.
  const Case cases[] = {
      {"level 0.5 on the defaults", 0.5f, 6.0f, 0.05f, 1.5f, 0.6134f},
      {"ratio 1 never reduces", 1.0f, 1.0f, 0.05f, 1.5f, 0.0f},
      {"below threshold / amount", 0.033f, 6.0f, 0.05f, 1.5f, 0.0f},
      {"key beyond full scale is limited", 1.0f, 20.0f, 0.0f, 2.0f, 0.95f / 1.001f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DuckFixture f;
    f.params.set_duck_source(3);
    f.params.set_duck_ratio(c.ratio);
    f.params.set_duck_threshold(c.threshold);
    f.params.set_duck_amount(c.amount);
    f.meters.set_level(3, c.key_level);
    // One second holds about 1000 updates, enough for the smoothing to settle within the 0.0001
    // tolerance.
    Duck duck = f.make(test_signals::dc(44100, 1), 1);
    const std::vector<float> out = test_signals::pull_all(duck);
    EXPECT_NEAR(f.params.duck_reduction(), c.reduction, 0.0001f);
    EXPECT_NEAR(out.back(), 1.0f - c.reduction, 0.0001f);
  }
}

TEST(EffectsDuckTest, UpdatesEveryKInterleavedSamples) {
  // Stereo at 44.1 kHz: K = 44 samples, which is 22 frames.
  DuckFixture f;
  f.params.set_duck_source(0);
  f.meters.set_level(0, 1.0f);
  Duck duck = f.make(test_signals::dc(1000, 2), 2);
  const std::vector<float> first = test_signals::pull(duck, 43);
  EXPECT_EQ(first, std::vector<float>(43, 1.0f));
  EXPECT_EQ(f.params.duck_reduction(), 0.0f);
  // The 44th sample triggers the update and already carries the new gain.
  const float at_update = *test_signals::next_sample(duck);
  EXPECT_GT(f.params.duck_reduction(), 0.0f);
  EXPECT_FLOAT_EQ(at_update, 1.0f - f.params.duck_reduction());
}

TEST(EffectsDuckTest, ClearingTheSourceRestoresFullLevelAtOnceAndLeavesTheCell) {
  DuckFixture f;
  f.params.set_duck_source(5);
  f.meters.set_level(5, 0.8f);
  Duck duck = f.make(test_signals::dc(20000, 1), 1);
  // 10000 is 227 * 44 + 12, so the next pull falls between updates: clearing the source must not
  // wait for one.
  test_signals::pull(duck, 10000);
  const float shown = f.params.duck_reduction();
  ASSERT_GT(shown, 0.3f);
  f.params.set_duck_source(std::nullopt);
  EXPECT_EQ(*test_signals::next_sample(duck), 1.0f);
  EXPECT_EQ(duck.reduction(), 0.0f);
  EXPECT_EQ(f.params.duck_reduction(), shown);
}

TEST(EffectsDuckTest, AnOutOfRangeSourceCellBypassesWithoutReadingAMeter) {
  // A cell holding any value above 9 (as no setter stores, but a stray
  // value might) must not index the ten meters.
  for (const std::uint32_t stored : {10u, 255u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(stored);
    DuckFixture f;
    f.params.cells()->duck_source.store(stored);
    Duck duck = f.make(test_signals::dc(500, 1), 1);
    EXPECT_EQ(test_signals::pull_all(duck), std::vector<float>(500, 1.0f));
    EXPECT_EQ(f.params.duck_reduction(), 0.0f);
  }
}

TEST(EffectsDuckTest, AttackChangesArePickedUpAtTheNextUpdate) {
  DuckFixture f;
  f.params.set_duck_source(1);
  f.params.set_duck_attack(0.5f);  // slow
  f.meters.set_level(1, 1.0f);
  Duck duck = f.make(test_signals::dc(44100, 1), 1);
  // Five updates span about 5 ms, a hundredth of the slow attack time but ten times the fast one.
  test_signals::pull(duck, 44 * 5);
  const float slow = f.params.duck_reduction();
  f.params.set_duck_attack(0.0005f);  // fast
  test_signals::pull(duck, 44 * 5);
  EXPECT_LT(slow, 0.02f);
  EXPECT_GT(f.params.duck_reduction(), 0.7f);
}

}  // namespace
}  // namespace audio::effects
