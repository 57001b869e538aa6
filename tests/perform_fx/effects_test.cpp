// The sound of the effect kinds, measured on their output: the numbers the
// presets promise, impulse, DC, sine and ramp responses, and the history
// reads they start from.
#include "perform_fx/effects/kinds.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <numeric>
#include <vector>

#include "perform_fx/presets.hpp"

namespace {

namespace fx = perform_fx::effects;
using perform_fx::HistoryBuffer;

const perform_fx::presets::FxPreset& preset(std::string_view id) { return *perform_fx::presets::preset_by_id(id); }

// A kind built over its own arena and started from `history`.
struct Kind {
  Kind(const perform_fx::presets::FxPreset* p, const HistoryBuffer& history, std::uint32_t rate, std::uint64_t d,
       std::uint64_t c = 0)
      : storage(fx::slot_samples(rate, history.capacity())), arena(storage) {
    state = fx::build_kind(p, arena, rate, history.capacity());
    fx::prepare_kind(state, fx::StartContext{history, rate, d, c});
  }
  std::vector<float> run(std::vector<float> block, float g) {
    fx::process_kind(state, block, g);
    return block;
  }
  template <class T>
  T& as() {
    return std::get<T>(state);
  }
  std::vector<float> storage;
  fx::Arena arena;
  fx::KindState state;
};

std::vector<float> constant(std::size_t samples, float value) { return std::vector<float>(samples, value); }

std::vector<float> impulse(std::size_t samples) {
  std::vector<float> out(samples, 0.0f);
  out[0] = 1.0f;
  return out;
}

// Interleaved stereo whose every sample holds its own index.
std::vector<float> ramp(std::size_t samples) {
  std::vector<float> out(samples);
  std::iota(out.begin(), out.end(), 0.0f);
  return out;
}

TEST(PerformFxHistory, ReadBackCopiesTheMostRecentOldestFirstAndZeroFillsTheRest) {
  HistoryBuffer history(6);
  history.append(std::vector<float>{1, 2, 3, 4});
  struct Case {
    std::string_view name;
    std::uint64_t wanted;
    std::size_t destination;
    std::size_t copied;
    std::vector<float> expected;
  };
  const std::vector<Case> cases = {
      {"fewer than written", 2, 4, 2, {3, 4, 9, 9}},
      {"more than written: zeros after", 6, 6, 4, {1, 2, 3, 4, 0, 0}},
      {"capped by the destination", 10, 3, 3, {2, 3, 4}},
      {"nothing wanted", 0, 3, 0, {9, 9, 9}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<float> out(c.destination, 9.0f);
    EXPECT_EQ(history.read_back(c.wanted, out), c.copied);
    EXPECT_EQ(out, c.expected);
  }
  // Past the capacity only the last six remain, across the wrap.
  history.append(std::vector<float>{5, 6, 7, 8, 9});
  std::vector<float> out(8, 9.0f);
  EXPECT_EQ(history.read_back(8, out), 6u);
  EXPECT_EQ(out, (std::vector<float>{4, 5, 6, 7, 8, 9, 0, 0}));
  history.append(ramp(20));  // longer than the ring: its last six
  EXPECT_EQ(history.read_back(6, out), 6u);
  EXPECT_EQ(std::vector<float>(out.begin(), out.begin() + 6), (std::vector<float>{14, 15, 16, 17, 18, 19}));
  EXPECT_EQ(history.total_written(), 29u);
  EXPECT_EQ(HistoryBuffer(0).read_back(4, out), 0u);
}

TEST(PerformFxKinds, DucksScaleByTheirLevel) {
  const HistoryBuffer history(100);
  Kind soft(&preset("soft_duck"), history, 44'100, 0);
  EXPECT_NEAR(soft.run(constant(8, 1.0f), 1.0f)[5], 0.251189f, 1e-5);
  EXPECT_NEAR(soft.run(constant(8, 1.0f), 0.5f)[5], 1.0f - 0.5f * (1.0f - 0.251189f), 1e-5);
  Kind talkover(&preset("talkover_duck"), history, 44'100, 0);
  EXPECT_EQ(talkover.run(constant(8, 0.7f), 1.0f)[3], 0.0f);
}

TEST(PerformFxKinds, KillIsFullyMutedAfter5msOfSamples) {
  const HistoryBuffer history(100);
  Kind kill(&preset("motor_kill"), history, 44'100, 0);  // F = 2 × 220 samples
  const std::vector<float> out = kill.run(constant(512, 1.0f), 1.0f);
  EXPECT_EQ(out[0], 1.0f);
  EXPECT_NEAR(out[220], 0.5f, 1e-6);
  EXPECT_EQ(out[440], 0.0f);
  EXPECT_EQ(out[511], 0.0f);
  // Half gain: half muted at most.
  Kind half(&preset("motor_kill"), history, 44'100, 0);
  EXPECT_NEAR(half.run(constant(512, 1.0f), 0.5f)[500], 0.5f, 1e-6);
}

TEST(PerformFxKinds, EchoRepeatsAnImpulseAfterTheDivisionWithFeedback) {
  const HistoryBuffer history(100);
  Kind echo(&preset("dub_echo"), history, 44'100, /*d=*/101);  // odd: the echo lands on the other channel
  const std::vector<float> out = echo.run(impulse(512), 1.0f);
  EXPECT_EQ(out[0], 1.0f);
  EXPECT_EQ(out[100], 0.0f);
  EXPECT_FLOAT_EQ(out[101], 1.0f);
  EXPECT_FLOAT_EQ(out[202], 0.6f);
  EXPECT_FLOAT_EQ(out[303], 0.36f);
  EXPECT_EQ(out[304], 0.0f);
  // No division: no echo.
  Kind none(&preset("dub_echo"), history, 44'100, 0);
  EXPECT_EQ(none.run(impulse(512), 1.0f), impulse(512));
}

TEST(PerformFxKinds, GateRampsOpenHoldsAndRampsClosed) {
  const HistoryBuffer history(100);
  // 1,000 Hz: r = 2 × trunc(3) = 6 samples; T = 40, duty 0.5: open 20.
  Kind gate(&preset("half_gate"), history, 1'000, 40);
  const std::vector<float> out = gate.run(constant(80, 1.0f), 1.0f);
  const std::vector<float> first = {0.0f, 1.0f / 6, 2.0f / 6, 3.0f / 6, 4.0f / 6, 5.0f / 6, 1.0f};
  for (std::size_t i = 0; i < first.size(); ++i) EXPECT_NEAR(out[i], first[i], 1e-6) << i;
  EXPECT_EQ(out[13], 1.0f);
  EXPECT_NEAR(out[14], 1.0f, 1e-6);            // open − r: the ramp down starts
  EXPECT_NEAR(out[17], 1.0f - 3.0f / 6, 1e-6);
  EXPECT_EQ(out[20], 0.0f);                    // closed
  EXPECT_EQ(out[39], 0.0f);
  EXPECT_NEAR(out[41], 1.0f / 6, 1e-6);        // the next period
  // A period shorter than the ramps: signed arithmetic, no wrap to huge values.
  Kind tiny(&preset("half_gate"), history, 1'000, 4);
  for (const float s : tiny.run(constant(16, 1.0f), 1.0f)) EXPECT_TRUE(s >= 0.0f && s <= 1.0f);
}

TEST(PerformFxKinds, FilterSweepsLeaveTheBlockAtTheirStartAndFilterAtTheirTarget) {
  const HistoryBuffer history(100);
  std::vector<float> sine(512);
  for (std::size_t f = 0; f < 256; ++f) {
    sine[2 * f] = sine[2 * f + 1] = static_cast<float>(std::sin(2 * std::numbers::pi * 10'000.0 * f / 44'100.0));
  }
  Kind up(&preset("filter_sweep_up"), history, 44'100, 0);
  EXPECT_EQ(up.run(sine, 0.0011f), sine);  // the cutoff still sits at 20 Hz
  Kind down(&preset("filter_sweep_down"), history, 44'100, 0);
  EXPECT_EQ(down.run(sine, 0.00001f), sine);  // still at 20 kHz

  // At full sweep the high-pass takes DC away and the low-pass a 10 kHz
  // tone; what is left is the q emphasis, (y − in) × (q − 1) = −0.3 × in.
  std::vector<float> out;
  for (int b = 0; b < 200; ++b) out = up.run(constant(512, 1.0f), 1.0f);
  EXPECT_NEAR(out.back(), -0.3f, 1e-3f);
  for (int b = 0; b < 20; ++b) out = down.run(sine, 1.0f);
  for (std::size_t i = 0; i < out.size(); ++i) ASSERT_NEAR(out[i], -0.3f * sine[i], 0.01f) << i;
  // A low q has no emphasis: the filtered signal alone.
  perform_fx::presets::FxPreset flat = preset("filter_sweep_down");
  flat.params = perform_fx::presets::FilterSweepDown{.target_hz = 400.0f, .q = 0.5f};
  Kind plain(&flat, history, 44'100, 0);
  for (int b = 0; b < 20; ++b) out = plain.run(sine, 1.0f);
  for (const float sample : out) ASSERT_LT(std::abs(sample), 0.01f);
}

TEST(PerformFxKinds, SirenAddsATone) {
  const HistoryBuffer history(100);
  // robot_beep: a square wave of ±0.5 g around the input.
  Kind square(&preset("robot_beep"), history, 44'100, 0);
  for (const float s : square.run(constant(512, 0.0f), 0.5f)) EXPECT_NEAR(std::abs(s), 0.25f, 1e-6);
  // A sine siren crosses zero about twice per cycle of its swept frequency:
  // between 2 × 300 and 2 × 1200 times a second for 600 Hz ± 12 semitones.
  int crossings = 0;
  float last = 0.0f;
  Kind counted(&preset("classic_dub_siren"), history, 44'100, 0);
  for (int b = 0; b < 172; ++b) {
    const std::vector<float> out = counted.run(constant(512, 0.0f), 1.0f);
    for (std::size_t f = 0; f < 512; f += 2) {
      if ((last < 0.0f) != (out[f] < 0.0f)) ++crossings;
      last = out[f];
      EXPECT_EQ(out[f], out[f + 1]);
    }
  }
  EXPECT_GT(crossings, 600);
  EXPECT_LT(crossings, 2'400);
}

TEST(PerformFxKinds, HalftimeReplaysTheHistoryAtHalfSpeed) {
  HistoryBuffer history(2'000);
  history.append(ramp(1'000));
  Kind halftime(&preset("halftime"), history, 44'100, 0);
  const std::vector<float> out = halftime.run(constant(512, 0.0f), 1.0f);
  // The input's left channel climbed by 2 a frame; the replay climbs by 1,
  // between frames too.
  for (std::size_t f = 0; f < 256; ++f) {
    ASSERT_FLOAT_EQ(out[2 * f], static_cast<float>(f)) << f;
    ASSERT_FLOAT_EQ(out[2 * f + 1], static_cast<float>(f) + 1.0f) << f;
  }
}

TEST(PerformFxKinds, TheInterpolatedReadStaysBetweenTheFramesAroundIt) {
  const std::vector<float> buffer = {0, 10, 2, 12, 4, 14, 6, 16};
  struct Case {
    double p;
    std::pair<float, float> expected;
  };
  for (const Case& c : std::vector<Case>{{0.0, {0, 10}},
                                         {1.0, {1, 11}},
                                         {1.5, {1.5f, 11.5f}},
                                         {2.0, {2, 12}},
                                         {3.0, {3, 13}},
                                         {4.0, {4, 14}},  // k + 3 = 7 < 8: still read
                                         {6.0, {0, 0}}}) {  // k + 3 = 9 ≥ 8
    SCOPED_TRACE(c.p);
    EXPECT_EQ(fx::read_interpolated(buffer, 8, c.p), c.expected);
  }
  EXPECT_EQ(fx::read_interpolated(buffer, 2, 0.0), (std::pair<float, float>{0, 0}));  // fewer than 3 samples
}

TEST(PerformFxKinds, TapeStopSlowsFromFullSpeedToAHundredth) {
  HistoryBuffer history(400'000);
  history.append(ramp(300'000));
  Kind stop(&preset("tape_stop"), history, 44'100, /*d=*/2'000);  // stops within 1,000 frames
  const std::vector<float> start = stop.run(constant(512, 0.0f), 1.0f);
  EXPECT_FLOAT_EQ(start[0], 0.0f);
  EXPECT_NEAR(start[2] - start[0], 2.0f, 0.01f);
  std::vector<float> late;
  for (int b = 0; b < 8; ++b) late = stop.run(constant(512, 0.0f), 1.0f);
  EXPECT_NEAR(late[4] - late[2], 0.02f, 0.005f);
}

TEST(PerformFxKinds, VinylNoiseFollowsItsSeed) {
  const HistoryBuffer history(100);
  Kind vinyl(&preset("vinyl_sim"), history, 44'100, 0);
  // The same xorshift, by hand.
  std::uint32_t n = 0x12345678u;
  auto next = [&n] {
    n ^= n << 13;
    n ^= n >> 17;
    n ^= n << 5;
    return static_cast<double>(static_cast<std::int32_t>(n)) * 0x1p-31;
  };
  const std::vector<float> out = vinyl.run(constant(8, 0.0f), 1.0f);
  const float a = 0.8f;  // amount × g
  for (std::size_t f = 0; f < 4; ++f) {
    const double v = next() * 0.3 * a * 0.02;
    EXPECT_NEAR(out[2 * f], v * a, 1e-7) << f;
    EXPECT_EQ(out[2 * f], out[2 * f + 1]);
  }
}

TEST(PerformFxKinds, ReverbPreDelayIsClampedTo4800Frames) {
  const HistoryBuffer history(100);
  perform_fx::presets::FxPreset long_delay = preset("room_verb");
  long_delay.params = perform_fx::presets::Reverb{.decay = 0.5f, .predelay_ms = 200.0f, .size = "small"};
  Kind clamped(&long_delay, history, 48'000, 0);
  EXPECT_EQ(clamped.as<fx::Reverb>().pre_delay_frames, 4'800u);
  perform_fx::presets::FxPreset no_delay = long_delay;
  no_delay.params = perform_fx::presets::Reverb{.decay = 0.5f, .predelay_ms = 0.0f, .size = "small"};
  Kind none(&no_delay, history, 48'000, 0);
  EXPECT_EQ(none.as<fx::Reverb>().pre_delay_frames, 0u);

  // The impulse's wet answer starts after the pre-delay plus the shortest comb
  // (small: 15 ms, 720 frames at 48 kHz).
  auto first_wet_frame = [](Kind& kind) {
    std::vector<float> block = impulse(512);
    for (std::size_t b = 0; b < 40; ++b) {
      block = kind.run(block, 1.0f);
      for (std::size_t f = 0; f < 256; ++f) {
        if (block[2 * f] != 0.0f || block[2 * f + 1] != 0.0f) return b * 256 + f;
      }
      block = constant(512, 0.0f);
    }
    return std::size_t{0};
  };
  EXPECT_EQ(first_wet_frame(none), 720u);
  EXPECT_EQ(first_wet_frame(clamped), 720u + 4'800u);
}

TEST(PerformFxKinds, FlangerDelaysAnImpulseBetweenItsMinimumAndMaximum) {
  const HistoryBuffer history(100);
  Kind flanger(&preset("daft_flanger"), history, 44'100, 0);
  const std::vector<float> out = flanger.run(impulse(512), 1.0f);
  EXPECT_FLOAT_EQ(out[0], 0.5f);  // half dry at full gain
  float wet = 0.0f;
  std::size_t first = 0;
  for (std::size_t f = 1; f < 256 && first == 0; ++f) {
    if (out[2 * f] != 0.0f) {
      first = f;
      wet = out[2 * f];
    }
  }
  EXPECT_GE(first, 22u);   // 0.5 ms
  EXPECT_LE(first, 221u);  // 5 ms
  EXPECT_GT(wet, 0.0f);
}

TEST(PerformFxKinds, HypeButtonLeavesTheBlockUnchanged) {
  const HistoryBuffer history(100);
  Kind hype(&preset("hype_button"), history, 44'100, 0);
  EXPECT_EQ(hype.run(ramp(64), 1.0f), ramp(64));
}

// The beat repeat as first written: a buffer grown to the whole capture.
std::vector<float> growing_repeat(const HistoryBuffer& history, std::uint32_t rate, std::uint64_t d, std::uint64_t c,
                                  std::size_t samples) {
  const std::uint64_t capture = std::max(d, c);
  std::vector<float> buf(std::max<std::uint64_t>(capture, 384'000), 0.0f);
  history.read_back(capture, buf);
  const std::uint64_t n = 2 * static_cast<std::uint64_t>(0.01 * rate);
  const std::uint64_t m = std::min(d / 2, n);
  for (std::uint64_t i = 0; i < m; ++i) {
    const float w = static_cast<float>(static_cast<double>(i) / static_cast<double>(m));
    buf[d - m + i] = w * buf[i] + (1.0f - w) * buf[d - m + i];
  }
  std::vector<float> out(samples);
  for (std::size_t i = 0; i < samples; ++i) out[i] = buf[i % d];
  return out;
}

TEST(PerformFxKinds, TheBeatRepeatKeepsOnlyWhatTheHistoryHoldsAndSoundsTheSame) {
  constexpr std::uint32_t kRate = 1'000;  // blend of 20 samples
  HistoryBuffer history(2'000);
  std::vector<float> noise(3'000);
  std::uint32_t n = 7;
  for (float& s : noise) {
    n = n * 1'664'525u + 1'013'904'223u;
    s = static_cast<float>(n >> 8) / static_cast<float>(1u << 24) - 0.5f;
  }
  history.append(noise);
  for (const std::uint64_t d : {1'000u, 2'000u, 2'001u, 6'000u}) {
    SCOPED_TRACE(d);
    for (const std::uint64_t c : {std::uint64_t{0}, 3 * d}) {
      Kind repeat(nullptr, history, kRate, d, c);
      EXPECT_LE(repeat.as<fx::BeatRepeat>().kept_count, 2'000u);
      const std::vector<float> expected = growing_repeat(history, kRate, d, c, 2 * d + 6);
      std::vector<float> got(2 * d + 6, 0.0f);
      got = repeat.run(got, 1.0f);
      for (std::size_t i = 0; i < got.size(); ++i) ASSERT_FLOAT_EQ(got[i], expected[i]) << "sample " << i;
    }
  }
}

TEST(PerformFxKinds, ABeatRepeatTriggeredEarlyRepeatsZerosForTheMissingPart) {
  HistoryBuffer history(88'200);
  history.append(constant(100, 1.0f));
  Kind repeat(&preset("stutter"), history, 44'100, 400);
  const std::vector<float> out = repeat.run(constant(400, 0.0f), 1.0f);
  EXPECT_EQ(out[0], 1.0f);
  EXPECT_EQ(out[99], 1.0f);
  EXPECT_EQ(out[100], 0.0f);
  EXPECT_EQ(out[399], 0.0f);
}

TEST(PerformFxKinds, AHugeDivisionNeedsNoMoreThanTheSlot) {
  HistoryBuffer history(20 * 44'100);
  history.append(constant(512, 0.5f));
  Kind repeat(&preset("lofi_repeat"), history, 44'100, 1'000'000'000, 1'000'000'000);
  EXPECT_LE(repeat.as<fx::BeatRepeat>().kept_count, history.capacity());
  // The history it has comes first, the rest of the slice is silence.
  const std::vector<float> out = repeat.run(constant(1'024, 0.0f), 1.0f);
  EXPECT_EQ(out[511], 0.5f);
  EXPECT_EQ(out[512], 0.0f);
  Kind echo(&preset("dub_echo"), history, 44'100, 1'000'000'000);
  EXPECT_EQ(echo.as<fx::Echo>().delay, fx::Echo::kBufferSamples);
}

}  // namespace
