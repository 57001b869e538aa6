/*
 * Pins the classifier of single drum hits stage by stage with synthetic signals. Interleaved
 * samples are averaged to mono, the loudest window of the first second yields the features, these
 * yield three scores, and the decision takes the best score or falls back to OneShot below 2.8.
 * The stages are called one by one as well as through classify_one_shot, so a failure shows which
 * of them has moved.
 */
#include "audio/analyze/one_shot.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string_view>
#include <vector>

#include "audio/analyze/mono.hpp"

namespace {

using audio::analyze::classify_one_shot;
using audio::analyze::decide_one_shot;
using audio::analyze::one_shot_features;
using audio::analyze::one_shot_scores;
using audio::analyze::OneShotScores;
using audio::analyze::to_mono;
using types::SampleType;

// `level` is the peak, and the phase is computed in double from the frame index, so no rounding
// error builds up over long signals.
std::vector<float> sine(double hz, std::size_t frames, std::uint32_t rate, float level = 0.8f) {
  std::vector<float> out(frames);
  for (std::size_t i = 0; i < frames; ++i) {
    out[i] = level * static_cast<float>(std::sin(2.0 * M_PI * hz * static_cast<double>(i) / rate));
  }
  return out;
}

TEST(AnalyzeToMono, AveragesWholeFramesAndDropsPartialOnes) {
  struct Case {
    std::string_view name;
    std::vector<float> samples;
    std::uint16_t channels;
    std::vector<float> expected;
  };
  // In the first case (1 + 3) / 2 = 2 and (-2 + 4) / 2 = 1, while the 9 has no partner and is
  // dropped.
  const std::vector<Case> cases = {
      {"five samples in two channels", {1, 3, -2, 4, 9}, 2, {2, 1}},
      {"one sample in two channels", {0.5f}, 2, {}},
      {"mono is a copy", {0.25f, -1.5f, 2.0f}, 1, {0.25f, -1.5f, 2.0f}},
      {"three channels", {3, 6, 9, 0, 0, 3}, 3, {6, 1}},
      {"empty", {}, 2, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(to_mono(c.samples, c.channels), c.expected);
  }
}

TEST(AnalyzeOneShot, SilenceAndEmptyInputAreOneShotsWithKickScoreTwo) {
  // No frames and one frame leave no step between samples to count, yet the features must be exact
  // zeros and not NaN.
  for (const std::size_t frames : {std::size_t{0}, std::size_t{1}, std::size_t{5000}}) {
    SCOPED_TRACE(frames);
    const std::vector<float> silence(frames * 2, 0.0f);
    const auto features = one_shot_features(silence, 2, 44100);
    EXPECT_EQ(features.zero_crossing_rate, 0.0f);
    EXPECT_EQ(features.centroid_hz, 0.0f);
    EXPECT_EQ(features.low + features.mid + features.high, 0.0f);
    const OneShotScores scores = one_shot_scores(features);
    // Features of zero still earn the kick 2 points, so it is the 2.8 threshold that keeps silence
    // from being called a kick.
    EXPECT_FLOAT_EQ(scores.kick, 2.0f);
    EXPECT_FLOAT_EQ(scores.hihat, 0.0f);
    EXPECT_FLOAT_EQ(scores.snare, 0.0f);
    EXPECT_EQ(classify_one_shot(silence, 2, 44100), SampleType::OneShot);
  }
}

TEST(AnalyzeOneShot, LowSineIsAKick) {
  const auto tone = sine(60.0, 44100, 44100);
  const auto features = one_shot_features(tone, 1, 44100);
  // A 60 Hz sine crosses zero about 120 times in a second, and 120 / 44,100 is about 0.0027.
  EXPECT_NEAR(features.zero_crossing_rate, 0.0027f, 0.0005f);
  EXPECT_NEAR(features.centroid_hz, 60.0f, 5.0f);
  EXPECT_GT(features.low, 0.98f);
  EXPECT_NEAR(one_shot_scores(features).kick, 4.99f, 0.02f);
  EXPECT_EQ(classify_one_shot(tone, 1, 44100), SampleType::Kick);
}

TEST(AnalyzeOneShot, HighBandEndsAtTwelveKilohertzOrHalfTheRate) {
  struct Case {
    std::string_view name;
    double hz;
    std::uint32_t rate;
    bool in_high_band;
  };
  // The upper edge is the lower of 12 kHz and half the rate: 13 kHz lies above it at 44.1 kHz,
  // while at 16 kHz the band ends at 8 kHz and still holds 7.5 kHz. The 3 kHz tone belongs to
  // neither band.
  const Case cases[] = {
      {"11 kHz at 44.1 kHz", 11000.0, 44100, true},
      {"13 kHz at 44.1 kHz lies above the band", 13000.0, 44100, false},
      {"7.5 kHz at 16 kHz", 7500.0, 16000, true},
      {"3 kHz lies between mid and high", 3000.0, 44100, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto features = one_shot_features(sine(c.hz, c.rate / 2, c.rate), 1, c.rate);
    if (c.in_high_band) {
      EXPECT_GT(features.high, 0.95f);
    } else {
      EXPECT_LT(features.high, 0.05f);
    }
    EXPECT_LT(features.mid, 0.05f);
  }
}

TEST(AnalyzeOneShot, AnalysesOnlyTheLoudestWindowOfTheFirstSecond) {
  const std::uint32_t rate = 44100;
  // A quiet 100 Hz hum through the first second, a louder 1 kHz burst at
  // 0.6 s, and a very loud 8 kHz tone after the first second.
  std::vector<float> signal = sine(100.0, 2 * rate, rate, 0.05f);
  const auto burst = sine(1000.0, 6000, rate, 0.5f);
  // Frame 26,460 is 0.6 s at 44.1 kHz, and the burst ends at frame 32,460, well inside the first
  // second.
  for (std::size_t i = 0; i < burst.size(); ++i) signal[26460 + i] += burst[i];
  const auto late = sine(8000.0, rate, rate, 1.0f);
  for (std::size_t i = 0; i < late.size(); ++i) signal[rate + i] = late[i];

  const auto features = one_shot_features(signal, 1, rate);
  // Analysing the hum would pull the centroid towards 100 Hz, and analysing the late tone would
  // fill the high band, so these checks tell both mistakes apart.
  EXPECT_GT(features.mid, 0.9f);
  EXPECT_NEAR(features.centroid_hz, 1000.0f, 150.0f);
  EXPECT_LT(features.high, 0.01f);
}

TEST(AnalyzeOneShot, ShortSampleIsAnalysedWholeWithZeroPadding) {
  // 300 values alternating in sign: every step crosses zero, so z is 1 over
  // the whole segment; a window of fewer values would not change that, but a
  // segment cut short of 300 would.
  std::vector<float> alternating(300);
  for (std::size_t i = 0; i < alternating.size(); ++i) alternating[i] = i % 2 == 0 ? 0.5f : -0.5f;
  alternating[299] = 0.5f;  // the last step does not cross
  const auto features = one_shot_features(alternating, 1, 44100);
  // 300 values have 299 steps, of which all but the last cross zero. A segment that lost its final
  // value would give exactly 1.
  EXPECT_FLOAT_EQ(features.zero_crossing_rate, 298.0f / 299.0f);
}

TEST(AnalyzeOneShot, SnareScoreOfTheWorkedExample) {
  audio::analyze::OneShotFeatures features;
  features.zero_crossing_rate = 0.18f;
  features.centroid_hz = 2800.0f;
  features.mid = 0.4f;
  EXPECT_FLOAT_EQ(one_shot_scores(features).snare, 3.0f);
}

TEST(AnalyzeOneShot, DecisionBreaksTiesTowardsHihatThenSnare) {
  struct Case {
    std::string_view name;
    OneShotScores scores;
    SampleType expected;
  };
  // Scores are listed as kick, hihat, snare. The kick has to beat the hihat outright, and the
  // snare wins when it equals the better of those two. The threshold itself is included: 2.8 is
  // enough, 2.79 is not.
  const Case cases[] = {
      {"kick strictly best", {4.0f, 3.0f, 2.0f}, SampleType::Kick},
      {"kick equals hihat above snare", {3.0f, 3.0f, 2.0f}, SampleType::Hihat},
      {"snare equals the better of kick and hihat", {3.0f, 2.0f, 3.0f}, SampleType::Snare},
      {"hihat strictly best", {1.0f, 3.5f, 3.0f}, SampleType::Hihat},
      {"best exactly 2.8", {2.8f, 1.0f, 1.0f}, SampleType::Kick},
      {"best 2.79", {2.79f, 1.0f, 1.0f}, SampleType::OneShot},
      {"snare exactly 2.8", {1.0f, 1.0f, 2.8f}, SampleType::Snare},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decide_one_shot(c.scores), c.expected);
  }
}

}  // namespace
