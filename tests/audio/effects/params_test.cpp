/*
 * Checks the shared cells that carry effect settings: their defaults, how setters limit what is
 * stored, and how the displayed duck reduction fades. A table pairs each float setter with its
 * getter and range, so the default and clamping tests run over the same rows. Other tests pin
 * literal values, the duck source's "none" marker and the sharing of cells between copies.
 */
#include "audio/effects/params.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string_view>

namespace audio::effects {
namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// Holds member function pointers, called as (params.*setter.set)(value), so that one loop can
// exercise each parameter in the table.
struct Setter {
  std::string_view name;
  void (EffectParams::*set)(float) noexcept;
  float (EffectParams::*get)() const noexcept;
  FloatParamRange range;
};

// A new float parameter needs a row here, or the default and clamping tests will pass without
// looking at it. The duck source, the mute flag and the displayed reduction have no range and are
// checked apart.
const Setter kSetters[] = {
    {"gain", &EffectParams::set_gain, &EffectParams::gain, kGainRange},
    {"sat", &EffectParams::set_sat, &EffectParams::sat, kSatRange},
    {"pan", &EffectParams::set_pan, &EffectParams::pan, kPanRange},
    {"width", &EffectParams::set_width, &EffectParams::width, kWidthRange},
    {"pitch", &EffectParams::set_pitch, &EffectParams::pitch, kPitchRange},
    {"hpf", &EffectParams::set_hpf, &EffectParams::hpf, kHpfRange},
    {"lpf", &EffectParams::set_lpf, &EffectParams::lpf, kLpfRange},
    {"reverb", &EffectParams::set_reverb, &EffectParams::reverb, kReverbRange},
    {"duck_amount", &EffectParams::set_duck_amount, &EffectParams::duck_amount, kDuckAmountRange},
    {"duck_ratio", &EffectParams::set_duck_ratio, &EffectParams::duck_ratio, kDuckRatioRange},
    {"duck_threshold", &EffectParams::set_duck_threshold, &EffectParams::duck_threshold,
     kDuckThresholdRange},
    {"duck_attack", &EffectParams::set_duck_attack, &EffectParams::duck_attack, kDuckAttackRange},
    {"duck_release", &EffectParams::set_duck_release, &EffectParams::duck_release,
     kDuckReleaseRange},
};

TEST(EffectsParamsTest, FreshCellsHoldTheDefaults) {
  const EffectParams params;
  for (const Setter& setter : kSetters) {
    SCOPED_TRACE(setter.name);
    EXPECT_EQ((params.*setter.get)(), setter.range.default_value);
  }
  EXPECT_EQ(params.duck_source(), std::nullopt);
  // The cell stores a marker number where the getter answers nullopt, so both views of "no source"
  // are pinned.
  EXPECT_EQ(params.cells()->duck_source.load(), kNoDuckSource);
  EXPECT_FALSE(params.muted());
  EXPECT_EQ(params.duck_reduction(), 0.0f);
  // The decimals the session file also uses as defaults.
  EXPECT_EQ(params.duck_attack(), 0.0025f);
  // These are exact comparisons, so a default that is merely close fails.
  EXPECT_EQ(params.duck_release(), 0.26f);
  EXPECT_EQ(params.duck_threshold(), 0.05f);
}

TEST(EffectsParamsTest, SettersClampEveryValueIntoItsRange) {
  struct Case {
    std::string_view name;
    float value;
    // Expected stored value as a function of the range.
    std::function<float(const FloatParamRange&)> expected;
  };
  // NaN compares false with both bounds, so a plain comparison against min and max would let it
  // through; that is why it has a rule of its own. The "inside" value 0 lies outside some ranges,
  // hence the clamp in its expectation: for hpf it gives 20.
  const Case cases[] = {
      {"below", -1e6f, [](const FloatParamRange& r) { return r.min; }},
      {"above", 1e6f, [](const FloatParamRange& r) { return r.max; }},
      {"minus infinity goes to the low end", -kInf, [](const FloatParamRange& r) { return r.min; }},
      {"plus infinity goes to the high end", kInf, [](const FloatParamRange& r) { return r.max; }},
      {"NaN stores the default", kNaN, [](const FloatParamRange& r) { return r.default_value; }},
      {"inside", 0.0f,
       [](const FloatParamRange& r) { return std::clamp(0.0f, r.min, r.max); }},
  };
  for (const Setter& setter : kSetters) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(setter.name) + ": " + std::string(c.name));
      EffectParams params;
      // Start away from the default so that "stores the default" is seen.
      (params.*setter.set)(setter.range.max);
      (params.*setter.set)(c.value);
      const float stored = (params.*setter.get)();
      EXPECT_FALSE(std::isnan(stored));
      EXPECT_EQ(stored, c.expected(setter.range));
    }
  }
}

// The expected numbers are written out here. The clamping test takes its expectations from the
// range constants themselves, so a changed limit would go unnoticed there but fails in this one.
TEST(EffectsParamsTest, SetterExamples) {
  struct Case {
    std::string_view name;
    void (EffectParams::*set)(float) noexcept;
    float (EffectParams::*get)() const noexcept;
    float value;
    float stored;
  };
  const Case cases[] = {
      {"gain 7 stores 4", &EffectParams::set_gain, &EffectParams::gain, 7.0f, 4.0f},
      {"hpf 5 stores 20 (off)", &EffectParams::set_hpf, &EffectParams::hpf, 5.0f, 20.0f},
      {"lpf 50 stores 200", &EffectParams::set_lpf, &EffectParams::lpf, 50.0f, 200.0f},
      {"pitch 0.5 stores 0.24", &EffectParams::set_pitch, &EffectParams::pitch, 0.5f, 0.24f},
      {"pan inside is kept", &EffectParams::set_pan, &EffectParams::pan, -0.3f, -0.3f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EffectParams params;
    (params.*c.set)(c.value);
    EXPECT_EQ((params.*c.get)(), c.stored);
  }
}

TEST(EffectsParamsTest, DuckSourceStoresPadsBelowTenElseNone) {
  struct Case {
    std::string_view name;
    std::optional<std::size_t> value;
    std::uint32_t stored;
  };
  // The value must be checked before it is narrowed to 32 bits: the low 32 bits of 2^40 are 0,
  // which would pass for pad 0.
  const Case cases[] = {
      {"pad 0", 0, 0}, {"pad 9", 9, 9}, {"pad 10", 10, kNoDuckSource},
      {"huge", std::size_t{1} << 40, kNoDuckSource}, {"none", std::nullopt, kNoDuckSource},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EffectParams params;
    // Starting from pad 3 shows that a rejected value stores "none" and does not just leave the
    // old pad in place.
    params.set_duck_source(3);
    params.set_duck_source(c.value);
    EXPECT_EQ(params.cells()->duck_source.load(), c.stored);
  }
}

TEST(EffectsParamsTest, CopiesShareTheSameCells) {
  EffectParams player_side;
  // The copy is made before the changes, so it can only see them through shared cells.
  const EffectParams chain_side = player_side;
  player_side.set_gain(2.5f);
  player_side.set_muted(true);
  EXPECT_EQ(chain_side.gain(), 2.5f);
  EXPECT_TRUE(chain_side.muted());
  // A fresh set is independent.
  const EffectParams other;
  EXPECT_EQ(other.gain(), 1.0f);
}

TEST(EffectsParamsTest, CleanupOfTheDisplayedReduction) {
  struct Case {
    std::string_view name;
    float reduction;
    bool sounding;
    // The level decides whether a sounding pad decays: 0.04 counts as quiet, while 0.05 is already
    // loud enough to keep the reduction.
    float meter;
    float expected;
  };
  // Each decay multiplies by 0.92, and a result below 0.01 becomes 0. So 0.0105 gives 0.00966 and
  // is cleared, while 0.011 gives 0.01012 and is kept.
  const Case cases[] = {
      {"silent pad clears", 0.6f, false, 0.8f, 0.0f},
      {"quiet sounding pad decays", 0.5f, true, 0.04f, 0.5f * 0.92f},
      {"loud sounding pad keeps", 0.5f, true, 0.05f, 0.5f},
      {"decay below the floor is exactly 0", 0.0105f, true, 0.0f, 0.0f},
      {"decay just above the floor is kept", 0.011f, true, 0.0f, 0.011f * 0.92f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EffectParams params;
    params.set_duck_reduction(c.reduction);
    params.cleanup_duck_reduction(c.sounding, c.meter);
    EXPECT_FLOAT_EQ(params.duck_reduction(), c.expected);
  }
}

TEST(EffectsParamsTest, RepeatedCleanupReachesExactlyZero) {
  EffectParams params;
  params.set_duck_reduction(0.6134f);
  float expected = 0.6134f;
  int calls = 0;
  // Multiplying alone only creeps towards zero, so the floor is what ends this loop. The limit of
  // 1,000 calls keeps a broken floor from hanging the test.
  while (params.duck_reduction() > 0.0f && calls < 1000) {
    params.cleanup_duck_reduction(true, 0.0f);
    // The expected value is built by the same float steps rather than with a power, so that
    // rounding builds up alike on both sides.
    expected *= 0.92f;
    if (expected < 0.01f) expected = 0.0f;
    ASSERT_FLOAT_EQ(params.duck_reduction(), expected);
    ++calls;
  }
  EXPECT_EQ(params.duck_reduction(), 0.0f);
  // 0.6134 * 0.92^n < 0.01 first at n = 50.
  EXPECT_EQ(calls, 50);
}

}  // namespace
}  // namespace audio::effects
