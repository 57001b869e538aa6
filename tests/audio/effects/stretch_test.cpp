/*
 * Runs stretch_samples at 44100 Hz and checks its output against exact copies, length limits, a
 * peak level and a second SoundTouch run. Inputs are sines whose length the tests control, or
 * empty vectors, and the ratio is the factor by which the length grows. The strictest check comes
 * last: one_feed_reference drives SoundTouch directly, and the result must equal it sample for
 * sample.
 */
#include "audio/effects/stretch.hpp"

#include <gtest/gtest.h>

#include <SoundTouch.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string_view>
#include <vector>

namespace {

// Interleaved 440 Hz sine with peak 0.5 and the same value in every channel of a frame.
std::vector<float> sine(std::size_t frames, std::uint16_t channels) {
  std::vector<float> out(frames * channels);
  for (std::size_t f = 0; f < frames; ++f) {
    for (std::uint16_t c = 0; c < channels; ++c) {
      out[f * channels + c] = 0.5f * std::sin(2.0f * std::numbers::pi_v<float> * 440.0f * float(f) / 44100.0f);
    }
  }
  return out;
}

TEST(EffectsStretch, CopiesInsteadOfStretching) {
  struct Case {
    std::string_view name;
    std::uint16_t channels;
    float ratio;
  };
  // Ratios this close to 1 must copy. The last two cases use ratio 2.0, so that only the channel
  // count can be what prevents a stretch.
  const Case kCases[] = {
      {"ratio 1.005", 2, 1.005f}, {"ratio 0.99", 1, 0.99f}, {"ratio 1.0", 2, 1.0f},
      {"three channels", 3, 2.0f}, {"zero channels", 0, 2.0f},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Zero channels would make an empty input and a comparison that proves nothing, so that case
    // gets 999 mono samples.
    const auto input = sine(999, c.channels == 0 ? 1 : c.channels);
    EXPECT_EQ(audio::effects::stretch::stretch_samples(input, c.channels, 44100, c.ratio), input);
  }
}

TEST(EffectsStretch, OutputLengthFollowsClampedRatio) {
  struct Case {
    std::string_view name;
    std::size_t input_samples;
    std::uint16_t channels;
    float ratio;
    std::size_t target_samples;  // the most the result may hold
  };
  // The target is whole frames × clamped ratio × channels: 22050 mono frames at 8 give 22050 × 4 =
  // 88200, and 44100 at 0.1 give 44100 × 0.25 = 11025.
  const Case kCases[] = {
      {"1.02 is stretched", 44100, 1, 1.02f, 44982},
      {"1.5 stereo", 2 * 22050, 2, 1.5f, 2 * 33075},
      {"8 acts as 4", 22050, 1, 8.0f, 88200},
      {"0.1 acts as 0.25", 44100, 1, 0.1f, 11025},
      {"odd stereo drops its last sample", 2 * 22050 + 1, 2, 2.0f, 2 * 44100},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<float> input = sine(c.input_samples / (c.channels), c.channels);
    // Adds the sample that the division above dropped: 44101 / 2 gives 22050 frames, or 44100
    // samples, and one 0.25 follows as half a frame.
    input.resize(c.input_samples, 0.25f);
    const auto out = audio::effects::stretch::stretch_samples(input, c.channels, 44100, c.ratio);
    EXPECT_LE(out.size(), c.target_samples);
    EXPECT_GE(out.size(), c.target_samples * 9 / 10);  // SoundTouch's tail may fall a little short
    EXPECT_EQ(out.size() % c.channels, 0u);
  }
}

TEST(EffectsStretch, EmptyInputGivesEmptyOutput) {
  EXPECT_TRUE(audio::effects::stretch::stretch_samples({}, 2, 44100, 2.0f).empty());
  EXPECT_TRUE(audio::effects::stretch::stretch_samples({}, 1, 44100, 0.5f).empty());
}

TEST(EffectsStretch, KeepsTheSoundNotSilence) {
  const auto input = sine(44100, 1);
  const auto out = audio::effects::stretch::stretch_samples(input, 1, 44100, 2.0f);
  float peak = 0.0f;
  // Only the middle half is searched, away from the start and the tail. An empty result leaves the
  // peak at 0 and fails below.
  for (std::size_t i = out.size() / 4; i < out.size() * 3 / 4; ++i) peak = std::max(peak, std::fabs(out[i]));
  EXPECT_GT(peak, 0.3f);
  EXPECT_LT(peak, 0.8f);
}

// SoundTouch fed the whole input in one call, then drained and flushed to
// the target length: the plain form of the stretch, which grows slow on long
// inputs but is the reference for what the stretch must produce.
std::vector<float> one_feed_reference(const std::vector<float>& input, std::uint16_t channels, float ratio) {
  soundtouch::SoundTouch processor;
  processor.setChannels(channels);
  processor.setSampleRate(44100);
  // Tempo is speed, the inverse of length: ratio 2 gives tempo 0.5.
  processor.setTempo(static_cast<double>(1.0f / ratio));
  const std::size_t frames = input.size() / channels;
  // Rounding happens in frames, before the channels are multiplied in, so the target never splits
  // a frame.
  const std::size_t target = static_cast<std::size_t>(std::llround(static_cast<float>(frames) * ratio)) * channels;
  std::vector<float> out;
  std::vector<float> buffer(8192 * channels);
  // SoundTouch counts frames here and in receiveSamples, hence the got * channels below.
  processor.putSamples(input.data(), static_cast<unsigned>(frames));
  while (const unsigned got = processor.receiveSamples(buffer.data(), 8192)) {
    out.insert(out.end(), buffer.begin(), buffer.begin() + got * channels);
  }
  // Pushes out what the processor still holds, padding with silence, so the loop below must stop
  // at the target.
  processor.flush();
  while (out.size() < target) {
    const unsigned got = processor.receiveSamples(buffer.data(), 8192);
    if (got == 0) break;
    out.insert(out.end(), buffer.begin(), buffer.begin() + std::min<std::size_t>(got * channels, target - out.size()));
  }
  // The first drain has no limit and may pass the target. The min cuts such a surplus but never
  // pads a short result.
  out.resize(std::min(out.size(), target));
  return out;
}

TEST(EffectsStretch, BlockwiseFeedMatchesOneFeedOfTheWholeInput) {
  struct Case {
    std::string_view name;
    std::size_t frames;
    std::uint16_t channels;
    float ratio;
  };
  const Case kCases[] = {
      {"3 s stereo at 1.5", 3 * 44100, 2, 1.5f},
      {"3 s mono at 4", 3 * 44100, 1, 4.0f},
      {"2 s stereo at 0.5", 2 * 44100, 2, 0.5f},
      {"one block and a frame", 8193, 2, 2.0f},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<float> input = sine(c.frames, c.channels);
    // Different channels, so a frame mix-up shows.
    for (std::size_t i = 1; i < input.size(); i += c.channels) input[i] *= -0.5f;
    const auto out = audio::effects::stretch::stretch_samples(input, c.channels, 44100, c.ratio);
    const auto reference = one_feed_reference(input, c.channels, c.ratio);
    // Must stop the test on failure, because std::mismatch below walks the reference by the length
    // of out.
    ASSERT_EQ(out.size(), reference.size());
    EXPECT_TRUE(out == reference) << "first difference at sample "
                                  << std::mismatch(out.begin(), out.end(), reference.begin()).first - out.begin();
  }
}

}  // namespace
