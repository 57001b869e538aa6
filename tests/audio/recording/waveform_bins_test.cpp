#include "audio/recording/waveform_bins.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string_view>
#include <vector>

namespace {

TEST(RecordingWaveformBins, Cases) {
  struct Case {
    std::string_view name;
    std::vector<float> samples;
    std::size_t bins;
    std::vector<float> expected;
  };
  const Case kCases[] = {
      {"peak of each chunk", {0.1f, -0.4f, 0.2f, 0.3f}, 2, {0.4f, 0.3f}},
      {"remainder ignored", {0.1f, 0.2f, 0.3f, 0.4f, 0.9f}, 2, {0.2f, 0.4f}},
      {"capped at one", {-3.0f, 0.5f}, 2, {1.0f, 0.5f}},
      {"fewer samples than bins", {0.9f}, 3, {0.0f, 0.0f, 0.0f}},
      {"no bins", {0.5f}, 0, {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(audio::recording::compute_waveform_bins(c.samples, c.bins), c.expected);
  }
}

// Chunks longer than the lanes the peaks are gathered in: the loudest
// sample counts wherever it stands (a lane, the tail after the last whole
// lane group), and a NaN counts as nothing, as a plain fold from the left
// gives it.
TEST(RecordingWaveformBins, LongChunksFindThePeakAnywhereAndSkipNaN) {
  constexpr std::size_t kChunk = 37;  // four groups of eight and a tail of five
  for (std::size_t at = 0; at < kChunk; ++at) {
    SCOPED_TRACE(at);
    std::vector<float> samples(2 * kChunk, 0.125f);
    samples[at] = -0.75f;
    samples[kChunk + at] = std::nanf("");
    EXPECT_EQ(audio::recording::compute_waveform_bins(samples, 2), (std::vector<float>{0.75f, 0.125f}));
  }
  std::vector<float> only_nan(16, std::nanf(""));
  EXPECT_EQ(audio::recording::compute_waveform_bins(only_nan, 1), std::vector<float>{0.0f});
}

}  // namespace
