/*
 * Drives a whole pad chain sample by sample and checks what comes out, when it ends, and what it
 * leaves in the meter and duck-reduction cells. `Pads` holds the settings, meters and stop flags,
 * and its `build()` wraps one of four sample sources in a chain. Settings changed or stops raised
 * after that reach the sounding chain, so tests build first, pull past the fade-in and then change
 * something. The later tests cover span lengths, ducking between pads, and pulling without
 * allocating.
 */
#include "audio/effects/chain.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string_view>

#include "audio/effects/params.hpp"
#include "audio/effects/test_signals.hpp"
#include "support/alloc_counter.hpp"

namespace audio::effects {
namespace {

using player::ArcSamplesBuffer;
using player::SharedSamples;

// Selects the sample source under the chain: the plain kinds take the vector itself, the arc kinds
// read one through a shared pointer, and the repeating kinds wrap either in a loop.
enum class Kind { Plain, Arc, RepeatingPlain, RepeatingArc };

// Tests that loop over the kinds use this list, so a new `Kind` must be added here as well as in
// `kind_name()`, `repeats()` and `Pads::build()`, or it goes untested.
constexpr Kind kKinds[] = {Kind::Plain, Kind::Arc, Kind::RepeatingPlain, Kind::RepeatingArc};

std::string_view kind_name(Kind kind) {
  switch (kind) {
    case Kind::Plain: return "plain";
    case Kind::Arc: return "arc";
    case Kind::RepeatingPlain: return "repeating plain";
    case Kind::RepeatingArc: return "repeating arc";
  }
  return "?";
}

// Tells tests which ending to expect: a repeating chain over a non-empty buffer plays until the
// pull limit, the others run out.
bool repeats(Kind kind) { return kind == Kind::RepeatingPlain || kind == Kind::RepeatingArc; }

// What the output player keeps per pad, for building chains as play_pad does.
struct Pads {
  std::array<EffectParams, 10> params;
  metering::SharedMeters meters;
  // Filled per pad by `build()`, so a test may raise a stop only after building that pad.
  std::array<StopFlag, 10> stops;

  // Each build gets a new stop flag, so a stop raised for the pad's previous chain does not carry
  // over. It also zeroes the pad's meter, which means a key level must be set after the key pad is
  // built, or on a pad that is never built.
  PadChain build(std::size_t pad, Kind kind, std::vector<float> samples, std::uint16_t channels,
                 std::uint32_t rate = 44100) {
    stops[pad] = std::make_shared<std::atomic<bool>>(false);
    meters.set_level(pad, 0.0f);
    // Generic because each case passes a different buffer type, while the result is a `PadChain`
    // for all of them.
    auto build_over = [&](auto buffer) {
      return EffectParams::build_effect_chain(params[pad], std::move(buffer), meters,
                                              meters.cell(pad), stops[pad]);
    };
    // Copies the samples before the switch, since the plain cases move the vector away.
    auto shared = std::make_shared<const std::vector<float>>(samples);
    switch (kind) {
      case Kind::Plain:
        return build_over(SamplesBuffer(channels, rate, std::move(samples)));
      case Kind::Arc:
        return build_over(ArcSamplesBuffer(channels, rate, shared));
      case Kind::RepeatingPlain:
        return build_over(Repeating(SamplesBuffer(channels, rate, std::move(samples))));
      case Kind::RepeatingArc:
        return build_over(Repeating(ArcSamplesBuffer(channels, rate, shared)));
    }
    return nullptr;
  }

  // Moves every listed setting off its neutral value and gives the key pad a level of 0.5. If
  // `key_pad` equals `pad`, a following `build()` resets that level to zero, and the pad then keys
  // on whatever it plays itself.
  void engage_every_stage(std::size_t pad, std::size_t key_pad) {
    EffectParams& p = params[pad];
    p.set_sat(0.5f);
    p.set_duck_source(key_pad);
    p.set_pan(0.3f);
    p.set_width(0.5f);
    p.set_pitch(0.1f);
    p.set_hpf(200.0f);
    p.set_lpf(5000.0f);
    p.set_reverb(0.5f);
    meters.set_level(key_pad, 0.5f);
  }
};

TEST(EffectsChainTest, WithDefaultsEveryBufferKindPlaysTheSampleAfterTheFadeIn) {
  // Mono passes unchanged; stereo is panned to the centre, -3 dB a side.
  struct Case {
    std::uint16_t channels;
    float level;
  };
  for (const Case& c : {Case{1, 1.0f}, Case{2, 0.70710677f}}) {
    const std::vector<float> input = test_signals::noise(1000, c.channels);
    for (const Kind kind : kKinds) {
      SCOPED_TRACE(testing::Message() << kind_name(kind) << ", " << c.channels << " ch");
      Pads pads;
      PadChain chain = pads.build(0, kind, input, c.channels);
      EXPECT_EQ(chain->channels(), c.channels);
      EXPECT_EQ(chain->sample_rate(), 44100u);
      // The limit of three passes is what stops a repeating chain here; a one-shot must end by
      // itself after one pass.
      const std::vector<float> out = test_signals::pull_all(*chain, input.size() * 3);
      ASSERT_EQ(out.size(), repeats(kind) ? input.size() * 3 : input.size());
      EXPECT_EQ(out[0], 0.0f);
      // Skips the 128 frames of the fade-in, 256 samples in stereo. The index wraps with the
      // input, so later passes must start at full level, without a new fade.
      for (std::size_t i = 128u * c.channels; i < out.size(); ++i) {
        ASSERT_NEAR(out[i], input[i % input.size()] * c.level, 1e-6f) << i;
      }
    }
  }
}

TEST(EffectsChainTest, ARepeatingChainOverAnEmptyBufferEnds) {
  for (const Kind kind : {Kind::RepeatingPlain, Kind::RepeatingArc}) {
    SCOPED_TRACE(kind_name(kind));
    Pads pads;
    pads.engage_every_stage(0, 1);
    PadChain chain = pads.build(0, kind, {}, 2, 48000);
    // Nothing to repeat: only the reverb's (silent) tail sounds, then the end.
    const std::vector<float> out = test_signals::pull_all(*chain, 1'000'000);
    // 120000 samples are 1.25 s of stereo at 48 kHz, the same tail budget the window test below
    // expects. The pull limit lies far above it, so reaching the limit fails.
    EXPECT_LE(out.size(), 120000u);
    EXPECT_EQ(out, std::vector<float>(out.size(), 0.0f));
    EXPECT_EQ(chain->next(), std::nullopt);
  }
}

TEST(EffectsChainTest, ASettingChangedWhileSoundingIsHeardAtTheNextSample) {
  struct Case {
    std::string_view name;
    std::uint16_t channels;
    std::function<void(EffectParams&)> change;
    float expected;
  };
  const Case cases[] = {
      {"gain", 1, [](EffectParams& p) { p.set_gain(0.25f); }, 0.25f},
      {"mute", 1, [](EffectParams& p) { p.set_muted(true); }, 0.0f},
      {"pan hard left, left sample", 2, [](EffectParams& p) { p.set_pan(-1.0f); }, 1.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pads pads;
    PadChain chain = pads.build(2, Kind::Arc, test_signals::dc(5000, c.channels), c.channels);
    // 1000 pulls get past the fade-in in mono and stereo. The count is even, so the next stereo
    // sample is a left one, as the pan case needs.
    test_signals::pull(*chain, 1000);
    c.change(pads.params[2]);
    EXPECT_FLOAT_EQ(*chain->next(), c.expected);
  }
}

TEST(EffectsChainTest, BadInputsNeverCrashOrProduceNaN) {
  struct Case {
    std::string_view name;
    std::uint16_t channels;
    std::size_t samples;
    float parameter;  // fed to every float setter
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const Case cases[] = {
      {"mono, NaN settings", 1, 3000, nan},
      {"stereo, +inf settings", 2, 3000, inf},
      {"stereo, -inf settings", 2, 3000, -inf},
      {"three channels, NaN settings", 3, 3000, nan},
      {"odd stereo sample count", 2, 3001, 0.5f},
      {"a single sample", 2, 1, 0.5f},
      {"empty", 1, 0, 0.5f},
  };
  for (const Case& c : cases) {
    for (const Kind kind : kKinds) {
      SCOPED_TRACE(std::string(c.name) + ", " + std::string(kind_name(kind)));
      Pads pads;
      pads.engage_every_stage(0, 0);
      EffectParams& p = pads.params[0];
      for (auto set : {&EffectParams::set_gain, &EffectParams::set_sat, &EffectParams::set_pan,
                       &EffectParams::set_width, &EffectParams::set_pitch, &EffectParams::set_hpf,
                       &EffectParams::set_lpf, &EffectParams::set_reverb,
                       &EffectParams::set_duck_amount, &EffectParams::set_duck_ratio,
                       &EffectParams::set_duck_threshold, &EffectParams::set_duck_attack,
                       &EffectParams::set_duck_release}) {
        (p.*set)(c.parameter);
      }
      // Generated as one channel so that `c.samples` is the total count; that allows 3001 samples,
      // which leaves the last stereo pair incomplete.
      std::vector<float> input = test_signals::noise(c.samples, 1, 0.9f);
      PadChain chain = pads.build(0, kind, input, c.channels);
      const std::vector<float> out = test_signals::pull_all(*chain, 150000);
      for (const float s : out) ASSERT_TRUE(std::isfinite(s));
      // A repeating chain must fill the whole limit, except over an empty buffer, where it has to
      // end like a one-shot.
      if (repeats(kind) && c.samples > 0) {
        EXPECT_EQ(out.size(), 150000u);
      } else {
        EXPECT_LT(out.size(), 150000u);
        EXPECT_EQ(chain->next(), std::nullopt);
      }
      EXPECT_TRUE(std::isfinite(pads.meters.level(0)));
      EXPECT_TRUE(std::isfinite(p.duck_reduction()));
    }
  }
}

TEST(EffectsChainTest, ThreeChannelAudioGetsNoPanWidthOrReverbTail) {
  Pads pads;
  pads.params[0].set_pan(1.0f);
  pads.params[0].set_width(-1.0f);
  pads.params[0].set_reverb(1.0f);
  const std::vector<float> input = test_signals::noise(1000, 3);
  PadChain chain = pads.build(0, Kind::Plain, input, 3);
  const std::vector<float> out = test_signals::pull_all(*chain);
  // Equal lengths show that no reverb tail was added; the exact comparison below shows that pan
  // and width left the samples alone.
  ASSERT_EQ(out.size(), input.size());
  for (std::size_t i = 128 * 3; i < out.size(); ++i) ASSERT_EQ(out[i], input[i]) << i;
}

// Expected values count samples, not frames. Pitch 0.24 plays 1.24 times as fast: 1000 / 1.24 =
// 806.5, rounded up to 807. After 1250 pulls a loop of 1000 is 250 into its second pass, leaving
// 750. After a stop the count runs down from 1280, so 200 pulls leave 1080; from pull 257 it runs
// down from 1024, so pull 300 leaves 981 and pull 1281 none.
TEST(EffectsChainTest, SpanLengthFollowsTheStagesThatCanEndTheVoice) {
  struct Case {
    std::string_view name;
    Kind kind;
    std::size_t samples;  // stereo input length
    float pitch;
    float reverb;
    std::size_t pulls_before_stop;  // SIZE_MAX: no stop
    std::size_t pulls_after;
    std::size_t expected;
  };
  constexpr std::size_t kNoStop = std::numeric_limits<std::size_t>::max();
  const Case cases[] = {
      {"fresh", Kind::Arc, 1000, 0.0f, 0.0f, kNoStop, 0, 1000},
      {"part played", Kind::Arc, 1000, 0.0f, 0.0f, kNoStop, 300, 700},
      {"pitched up, rounded up", Kind::Arc, 1000, 0.24f, 0.0f, kNoStop, 0, 807},
      {"played out", Kind::Plain, 1000, 0.0f, 0.0f, kNoStop, 1000, 0},
      {"repeating at a pass boundary", Kind::RepeatingPlain, 1000, 0.0f, 0.0f, kNoStop, 1000, 1000},
      {"repeating mid pass", Kind::RepeatingArc, 1000, 0.0f, 0.0f, kNoStop, 1250, 750},
      {"fading out", Kind::Arc, 5000, 0.0f, 0.0f, 500, 1, 2 * 640 - 1},
      {"fading out, later", Kind::Arc, 5000, 0.0f, 0.0f, 500, 200, 2 * 640 - 200},
      {"silent tail", Kind::Arc, 5000, 0.0f, 0.0f, 500, 257, 2 * 512},
      {"silent tail, later", Kind::Arc, 5000, 0.0f, 0.0f, 500, 300, 2 * 512 - 43},
      {"done after a stop", Kind::Arc, 5000, 0.0f, 0.0f, 500, 1281, 0},
      {"reverb tail", Kind::Plain, 100, 0.0f, 0.5f, kNoStop, 101, 120000 - 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pads pads;
    pads.params[0].set_pitch(c.pitch);
    pads.params[0].set_reverb(c.reverb);
    PadChain chain = pads.build(0, c.kind, test_signals::dc(c.samples / 2, 2), 2, 48000);
    // With `kNoStop` this step is skipped and only `pulls_after` counts. Otherwise the stop comes
    // after 250 stereo frames, when the fade-in is over.
    if (c.pulls_before_stop != kNoStop) {
      test_signals::pull(*chain, c.pulls_before_stop);
      pads.stops[0]->store(true);
    }
    test_signals::pull(*chain, c.pulls_after);
    EXPECT_EQ(chain->span_length(), c.expected);
  }
}

TEST(EffectsChainTest, StereoAt48kHzBuildsItsWindowsAndBudgets) {
  Pads pads;
  pads.params[0].set_duck_source(0);
  pads.meters.set_level(0, 1.0f);
  metering::SharedMeters meters = pads.meters;
  // Calls `assemble_pad_chain` directly because its concrete type exposes the nested stages
  // through `inner()`.
  auto chain = assemble_pad_chain(pads.params[0], SamplesBuffer(2, 48000, test_signals::dc(24000, 2)),
                                  meters, meters.cell(0), std::make_shared<std::atomic<bool>>(false));
  EXPECT_EQ(chain.inner().window(), 4800u);
  EXPECT_EQ(chain.inner().inner().inner().tail_budget(), 120000u);
  // The duck interval: updates with the 48th and the 96th buffer sample.
  // (The chain pulls stereo pairs, so after an even count of pulls the
  // buffer has given exactly as many samples.)
  test_signals::pull(chain, 46);
  EXPECT_EQ(pads.params[0].duck_reduction(), 0.0f);
  test_signals::pull(chain, 2);
  const float first_update = pads.params[0].duck_reduction();
  EXPECT_GT(first_update, 0.0f);
  test_signals::pull(chain, 46);
  // 94 samples have been pulled by now, one pair short of the second update, so the reduction must
  // not have moved.
  EXPECT_EQ(pads.params[0].duck_reduction(), first_update);
  test_signals::pull(chain, 2);
  EXPECT_GT(pads.params[0].duck_reduction(), first_update);
}

TEST(EffectsChainTest, AFinishedOneShotStopsShowingALevelAndStopsDucking) {
  // Pad 1: a loud one-shot that ends by itself (no stop). Pad 2: a loop
  // ducked by pad 1.
  Pads pads;
  pads.params[2].set_duck_source(1);
  pads.params[2].set_duck_release(0.01f);
  PadChain one_shot = pads.build(1, Kind::Arc, test_signals::dc(22050, 1, 0.95f), 1);
  PadChain loop = pads.build(2, Kind::RepeatingArc, test_signals::dc(4410, 1, 0.5f), 1);
  // Pulls both pads in step, as a mixer would, and stops 2050 samples before the one-shot's end so
  // that its level and the ducking can be checked while it sounds.
  for (int i = 0; i < 20000; ++i) {
    one_shot->next();
    loop->next();
  }
  ASSERT_FLOAT_EQ(pads.meters.level(1), 0.95f);
  ASSERT_GT(pads.params[2].duck_reduction(), 0.5f);
  while (one_shot->next()) loop->next();
  EXPECT_EQ(pads.meters.level(1), 0.0f);
  // From the loop's next duck update on, the reduction releases.
  const float at_end = pads.params[2].duck_reduction();
  // 44 pulls cover one full duck interval at 44.1 kHz, so at least one update falls among them
  // wherever the interval stood.
  for (int i = 0; i < 44; ++i) loop->next();
  EXPECT_LT(pads.params[2].duck_reduction(), at_end);
  // The loop's next duck update (every 44 samples) targets no reduction;
  // with a 10 ms release it is back at full level well within 0.2 s.
  for (int i = 0; i < 8820; ++i) loop->next();
  EXPECT_LT(pads.params[2].duck_reduction(), 1e-4f);
  EXPECT_NEAR(*loop->next(), 0.5f, 1e-4f);
}

TEST(EffectsChainTest, APadMayDuckItselfByItsOwnLevel) {
  Pads pads;
  pads.params[4].set_duck_source(4);
  PadChain chain = pads.build(4, Kind::RepeatingArc, test_signals::dc(4410, 1, 0.9f), 1);
  test_signals::pull(*chain, 44100);
  // Its own meter keys it: the level settles where reduction and level agree.
  EXPECT_GT(pads.meters.level(4), 0.1f);
  // The input is a constant 0.9, so a lower reading means the meter sees the signal after ducking.
  EXPECT_LT(pads.meters.level(4), 0.9f);
  EXPECT_GT(pads.params[4].duck_reduction(), 0.1f);
}

TEST(EffectsChainTest, AMutedPadStillMeters) {
  Pads pads;
  pads.params[0].set_muted(true);
  PadChain chain = pads.build(0, Kind::RepeatingPlain, test_signals::dc(1000, 1, 0.8f), 1);
  const std::vector<float> out = test_signals::pull(*chain, 5000);
  EXPECT_EQ(out, std::vector<float>(5000, 0.0f));
  // The meter still reads the full 0.8 while the output is silent, so muting must act after the
  // level is taken.
  EXPECT_FLOAT_EQ(pads.meters.level(0), 0.8f);
}

TEST(EffectsChainTest, PullingTenSecondsThroughEveryStageAllocatesNothing) {
  constexpr std::uint32_t kRate = 48000;
  for (const Kind kind : kKinds) {
    SCOPED_TRACE(kind_name(kind));
    Pads pads;
    pads.engage_every_stage(0, 1);
    pads.meters.set_level(1, 0.5f);
    // A one-second sample: the one-shot kinds end and play their reverb
    // tail, the repeating kinds loop for the whole ten seconds.
    PadChain chain = pads.build(0, kind, test_signals::noise(kRate, 2), 2, kRate);
    std::size_t pulled = 0;
    // Counting starts only once the chain is built, since building may allocate, and is disarmed
    // before the expectations, which may allocate too.
    test_support::AllocationCounter counter;
    while (pulled < std::size_t{10} * kRate * 2 && chain->next()) ++pulled;
    // Raised while still counting, so the repeating kinds also run their fade-out and tail under
    // the counter. The one-shot kinds have already ended by then.
    pads.stops[0]->store(true);
    while (chain->next()) ++pulled;
    const std::size_t allocations = counter.disarm();
    EXPECT_EQ(allocations, 0u);
    // At pitch 0.1 the one-second sample yields about 96000 / 1.1 = 87273 samples, so a one-shot
    // gets past 96000 only if its reverb tail was pulled as well.
    EXPECT_GT(pulled, std::size_t{kRate} * 2);
  }
}

// Guards the test above: a counter that registered nothing would let its zero pass without proving
// anything.
TEST(EffectsChainTest, TheAllocationCounterSeesAnAllocation) {
  test_support::AllocationCounter counter;
  auto* boxed = new std::vector<float>(16);
  const std::size_t seen = counter.disarm();
  delete boxed;
  EXPECT_GE(seen, 1u);
}

}  // namespace
}  // namespace audio::effects
