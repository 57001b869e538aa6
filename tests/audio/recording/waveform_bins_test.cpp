#include "audio/recording/waveform_bins.hpp"

#include <gtest/gtest.h>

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

}  // namespace
