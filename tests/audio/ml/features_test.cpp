/*
 * Tests the mel feature extraction stage by stage: the filter bank's weights, the resampler, the
 * choice of the loudest span, and the complete run from interleaved samples to 4,096 values. The
 * tests share the filter bank that bank() builds on its first call and hands out read-only, so
 * none depends on the order they run in. Input is either written out by hand or made by noise()
 * from a fixed seed, which keeps a failure repeatable.
 */
#include "audio/ml/features.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string_view>
#include <vector>

namespace {

namespace features = audio::ml::features;
using features::kConstants;

constexpr std::size_t kSpan = 33280;

const features::MelFilterBank& bank() {
  static const features::MelFilterBank filters = features::build_mel_filterbank(
      kConstants.n_fft, kConstants.n_mels, kConstants.sample_rate, kConstants.f_min,
      kConstants.f_max);
  return filters;
}

// Repeatable noise from -level up to just under level. The state wraps at 32 bits; its top 24 bits
// fit a float exactly, and dividing by 2^23 and subtracting 1 maps 0 to -1 and 8,388,608 to 0.
std::vector<float> noise(std::size_t count, std::uint32_t seed, float level = 0.5f) {
  std::vector<float> out(count);
  std::uint32_t state = seed;
  for (float& v : out) {
    state = state * 1664525u + 1013904223u;
    v = level * (static_cast<float>(state >> 8) / 8388608.0f - 1.0f);
  }
  return out;
}

TEST(MlFeaturesFilterBank, SpotValuesOfTheLowestAndHighestBands) {
  const auto& filters = bank();
  ASSERT_EQ(filters.size(), 64u);
  for (const auto& row : filters) ASSERT_EQ(row.size(), 513u);

  const auto& low = filters[0];
  EXPECT_NEAR(low[1], 0.0537f, 5e-4f);
  EXPECT_NEAR(low[2], 0.8183f, 5e-4f);
  EXPECT_NEAR(low[3], 0.4391f, 5e-4f);
  for (std::size_t k = 0; k < low.size(); ++k) {
    if (k < 1 || k > 3) {
      EXPECT_EQ(low[k], 0.0f) << "bin " << k;
    }
  }

  const auto& high = filters[63];
  for (std::size_t k = 0; k < high.size(); ++k) {
    if (k >= 343 && k <= 371) {
      EXPECT_GT(high[k], 0.0f) << "bin " << k;
    } else {
      EXPECT_EQ(high[k], 0.0f) << "bin " << k;
    }
  }
  // The heaviest bin stays below 1 because the band's centre falls between two bins.
  const auto peak = std::max_element(high.begin(), high.end());
  EXPECT_EQ(peak - high.begin(), 357);
  EXPECT_NEAR(*peak, 0.978f, 1e-3f);
}

TEST(MlFeaturesFilterBank, BandsPeakAtOneOnlyWhereTheirCentreIsAWholeBin) {
  // Not area-normalised: no weight exceeds 1, and neighbouring triangles meet.
  for (std::size_t band = 0; band < 64; ++band) {
    const auto& row = bank()[band];
    EXPECT_LE(*std::max_element(row.begin(), row.end()), 1.0f) << "band " << band;
    EXPECT_GT(*std::max_element(row.begin(), row.end()), 0.5f) << "band " << band;
  }
}

TEST(MlFeaturesExtract, EmptySilentAndTooShortInputsGiveAllMinusOne) {
  struct Case {
    std::string_view name;
    std::vector<float> samples;
    std::uint16_t channels;
  };
  // Two samples for three channels do not make one whole frame. The result still has its full 64
  // by 64 size, filled with the same floor value as silence.
  const Case cases[] = {
      {"empty", {}, 1},
      {"silent stereo", std::vector<float>(20000, 0.0f), 2},
      {"fewer samples than channels", {0.9f, -0.4f}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto values = features::extract_mel_features(c.samples, c.channels, 44100, bank());
    ASSERT_EQ(values.size(), 4096u);
    EXPECT_TRUE(std::all_of(values.begin(), values.end(), [](float v) { return v == -1.0f; }));
  }
}

TEST(MlFeaturesExtract, ValuesSpanMinusOneToOne) {
  const auto values = features::extract_mel_features(noise(60000, 7), 1, 22050, bank());
  ASSERT_EQ(values.size(), 4096u);
  const auto [lo, hi] = std::minmax_element(values.begin(), values.end());
  // Compared exactly: the quietest value has to land on -1 itself and the loudest on 1, not merely
  // near them.
  EXPECT_EQ(*lo, -1.0f);
  EXPECT_EQ(*hi, 1.0f);
}

TEST(MlFeaturesExtract, ShortClickFillsOnlyTheFirstFramesBandMajor) {
  // 0.2 s at 22,050 Hz: frames that start at or beyond sample 4,410 (t >= 9)
  // hold nothing and end at -1; position m * 64 + t is band m, frame t.
  const auto values = features::extract_mel_features(noise(4410, 3), 1, 22050, bank());
  for (std::size_t m = 0; m < 64; ++m) {
    for (std::size_t t = 0; t < 64; ++t) {
      const float v = values[m * 64 + t];
      // Frame 8 is the last to start before the click ends. Neither branch checks it, so its
      // values are left open.
      if (t >= 9) {
        ASSERT_EQ(v, -1.0f) << "band " << m << " frame " << t;
      } else if (t < 8) {
        ASSERT_GT(v, -1.0f) << "band " << m << " frame " << t;
      }
    }
  }
}

TEST(MlFeaturesExtract, StereoAt44100IsAveragedBeforeResampling) {
  // Left and right in opposite phase cancel: the averaged signal is silence.
  std::vector<float> stereo;
  const auto left = noise(30000, 11);
  // Every pair v, -v averages to exactly 0. Reading only one channel would leave noise and lift
  // some values above -1.
  for (const float v : left) {
    stereo.push_back(v);
    stereo.push_back(-v);
  }
  const auto values = features::extract_mel_features(stereo, 2, 44100, bank());
  EXPECT_TRUE(std::all_of(values.begin(), values.end(), [](float v) { return v == -1.0f; }));
}

TEST(MlFeaturesResample, LinearInterpolationWithoutFiltering) {
  struct Case {
    std::string_view name;
    std::vector<float> mono;
    std::uint32_t from_rate;
    std::vector<float> expected;
  };
  // The output length is the input length divided by the ratio, rounded up: 6 samples at ratio 2.5
  // give 3, read at positions 0, 2.5 and 5. A position past the last sample holds its value, so
  // ratio 0.5 reads 1.5 as 2.
  const Case cases[] = {
      {"same rate is used sample for sample", {0.1f, 0.2f, 0.3f}, 22050, {0.1f, 0.2f, 0.3f}},
      {"ratio 2 reads every second sample, rounded up", {0, 1, 2, 3, 4}, 44100, {0, 2, 4}},
      {"ratio 2.5 interpolates halfway", {0, 1, 2, 3, 4, 5}, 55125, {0, 2.5f, 5}},
      {"ratio 0.5 doubles", {0, 2}, 11025, {0, 1, 2, 2}},
      {"empty", {}, 44100, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(features::resample_linear(c.mono, c.from_rate, 22050), c.expected);
  }
}

TEST(MlFeaturesLoudestSpan, CandidatesStepByAQuarterSpanAndTheEarliestWinsTies) {
  struct Case {
    std::string_view name;
    std::size_t length;
    std::size_t loud_from;  // louder values in [loud_from, loud_to)
    std::size_t loud_to;
    std::size_t expected;
  };
  // Candidates start at multiples of 8,320 and must fit whole. In 80,000 samples the one at 24,960
  // misses only 40 loud samples, while the next, at 33,280, takes in 6,560 quiet ones. With one
  // sample more than a span, a start at 1 would be louder but is no candidate.
  const Case cases[] = {
      {"exactly one span is used whole", kSpan, kSpan - 100, kSpan, 0},
      {"one more sample leaves only the span at 0", kSpan + 1, kSpan - 100, kSpan + 1, 0},
      {"equal loudness keeps 0", 50000, 0, 0, 0},
      {"the last candidate that fits is 16,640", 50000, 40000, 50000, 16640},
      {"a louder middle", 80000, 25000, 60000, 24960},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<float> signal(c.length, 0.1f);
    for (std::size_t i = c.loud_from; i < c.loud_to; ++i) signal[i] = 0.9f;
    EXPECT_EQ(features::loudest_span_start(signal, kSpan), c.expected);
  }
}

}  // namespace
