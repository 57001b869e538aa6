// Channel mapping and sample-rate conversion of sources joining a mixer.
#include "audio/engine/convert.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "audio/engine/test_sources.hpp"
#include "support/alloc_counter.hpp"

namespace {

using audio::engine::ConvertedSource;
using engine_test::pull;
using engine_test::vector_source;

struct MappingCase {
  std::string name;
  std::vector<float> input;
  std::uint16_t in_channels;
  std::uint16_t out_channels;
  std::vector<float> expected;
};

TEST(AudioEngineConvert, MapsChannelsAsTheMixerNeedsThem) {
  const std::vector<MappingCase> cases = {
      {"mono to every channel", {0.1f, 0.2f}, 1, 3, {0.1f, 0.1f, 0.1f, 0.2f, 0.2f, 0.2f}},
      {"stereo to mono is averaged", {0.2f, 0.4f, -1.0f, 0.0f}, 2, 1, {0.3f, -0.5f}},
      {"four to mono is averaged", {1.0f, 0.0f, 0.0f, 1.0f}, 4, 1, {0.5f}},
      {"stereo to four: i to i, the rest silent", {0.1f, 0.2f}, 2, 4, {0.1f, 0.2f, 0.0f, 0.0f}},
      {"four to stereo drops the extra channels", {0.1f, 0.2f, 0.3f, 0.4f}, 4, 2, {0.1f, 0.2f}},
      {"same channels unchanged", {0.1f, 0.2f, 0.3f, 0.4f}, 2, 2, {0.1f, 0.2f, 0.3f, 0.4f}},
  };
  for (const MappingCase& c : cases) {
    SCOPED_TRACE(c.name);
    ConvertedSource converted(vector_source(c.input, c.in_channels, 48'000), c.out_channels, 48'000);
    const std::vector<float> out = pull(converted, 100);
    ASSERT_EQ(out.size(), c.expected.size());
    for (std::size_t i = 0; i < out.size(); ++i) EXPECT_FLOAT_EQ(out[i], c.expected[i]) << "sample " << i;
  }
}

TEST(AudioEngineConvert, SameRatePullsExactlyOneInputFramePerOutputFrame) {
  // The session clock relies on it: no frame is read ahead.
  auto source = vector_source(std::vector<float>(200, 0.5f), 2, 44'100);
  engine_test::VectorSource& inner = *source;
  ConvertedSource converted(std::move(source), 2, 44'100);
  pull(converted, 20);
  EXPECT_EQ(inner.position(), 20u);
}

TEST(AudioEngineConvert, ResampledSineKeepsItsZeroCrossingsAndLevel) {
  // One second of a 1 kHz sine at 44.1 kHz, played on a 48 kHz mixer.
  const std::vector<float> input = engine_test::sine(44'100, 1000.0, 44'100, 0.5f);
  ConvertedSource converted(vector_source(input, 1, 44'100), 1, 48'000);
  const std::vector<float> out = pull(converted, 100'000);

  EXPECT_NEAR(static_cast<double>(out.size()), 48'000.0, 2.0);
  // Leave out the edges, where the interpolation meets the silence around the input.
  const double in_crossings = static_cast<double>(engine_test::zero_crossings(input, 441, 44'100 - 441));
  const double out_crossings = static_cast<double>(engine_test::zero_crossings(out, 480, 48'000 - 480));
  EXPECT_NEAR(out_crossings, in_crossings, in_crossings * 0.01);
  const double in_rms = engine_test::rms(input, 441, 44'100 - 441);
  const double out_rms = engine_test::rms(out, 480, 48'000 - 480);
  EXPECT_NEAR(out_rms, in_rms, in_rms * 0.01);
}

TEST(AudioEngineConvert, ResamplingKeepsTheWaveformCloseToTheIdealSine) {
  // 4-point interpolation of a 1 kHz sine from 44.1 to 48 kHz stays within
  // a small fraction of the ideal curve (linear interpolation would not).
  const std::vector<float> input = engine_test::sine(4'410, 1000.0, 44'100, 0.5f);
  ConvertedSource converted(vector_source(input, 1, 44'100), 1, 48'000);
  const std::vector<float> out = pull(converted, 10'000);
  const std::vector<float> ideal = engine_test::sine(out.size(), 1000.0, 48'000, 0.5f);
  float worst = 0.0f;
  for (std::size_t i = 10; i + 10 < out.size(); ++i) worst = std::max(worst, std::fabs(out[i] - ideal[i]));
  EXPECT_LT(worst, 0.002f);
}

TEST(AudioEngineConvert, FollowsAnInputWhoseRateChangesBetweenFrames) {
  // A queue moving from a 48 kHz source to a 24 kHz one: the second half
  // comes out twice as long.
  class TwoRates final : public audio::engine::Source {
   public:
    std::optional<float> next() noexcept override {
      if (count_ >= 200) return std::nullopt;
      return ++count_ <= 100 ? 1.0f : -1.0f;
    }
    std::uint16_t channels() const noexcept override { return 1; }
    std::uint32_t sample_rate() const noexcept override { return count_ <= 100 ? 48'000 : 24'000; }
    std::optional<std::size_t> span_length() const noexcept override { return 1; }

   private:
    int count_ = 0;
  };
  ConvertedSource converted(std::make_unique<TwoRates>(), 1, 48'000);
  const std::vector<float> out = pull(converted, 1000);
  EXPECT_NEAR(static_cast<double>(out.size()), 300.0, 3.0);
  EXPECT_FLOAT_EQ(out[50], 1.0f);
  EXPECT_NEAR(out[250], -1.0f, 1e-5f);
}

// A source in one format for its first `switch_at` samples and in another
// after them, as a voice's queue reports the source it has moved to: a
// block never mixes the two, and the first sample in the new format comes
// alone.
class TwoFormats final : public audio::engine::Source {
 public:
  struct Format {
    std::uint16_t channels;
    std::uint32_t rate;
  };
  TwoFormats(std::vector<float> samples, std::size_t switch_at, Format first, Format second)
      : samples_(std::move(samples)), switch_at_(switch_at), first_(first), second_(second) {}

  std::optional<float> next() noexcept override {
    if (position_ >= samples_.size()) return std::nullopt;
    return samples_[position_++];
  }
  std::size_t fill(std::span<float> out) noexcept override {
    std::size_t count = std::min(out.size(), samples_.size() - position_);
    if (position_ < switch_at_) count = std::min(count, switch_at_ - position_);
    if (position_ == switch_at_) count = std::min<std::size_t>(count, 1);
    std::copy_n(samples_.begin() + static_cast<std::ptrdiff_t>(position_), count, out.begin());
    position_ += count;
    return count;
  }
  std::uint16_t channels() const noexcept override { return format().channels; }
  std::uint32_t sample_rate() const noexcept override { return format().rate; }
  std::optional<std::size_t> span_length() const noexcept override {
    return position_ < switch_at_ ? switch_at_ - position_ : samples_.size() - position_;
  }
  std::size_t position() const noexcept { return position_; }

 private:
  Format format() const noexcept { return position_ <= switch_at_ ? first_ : second_; }

  std::vector<float> samples_;
  std::size_t switch_at_;
  Format first_;
  Format second_;
  std::size_t position_ = 0;
};

struct BlockCase {
  std::string name;
  TwoFormats::Format first;
  TwoFormats::Format second;
  std::uint16_t out_channels;
};

TEST(AudioEngineConvert, BlocksGiveExactlyTheSamplesAndReadsOfOneAtATime) {
  // Interpolated frames are made straight into the block while the frames
  // they read are buffered; every sample must equal the sample-wise path's,
  // bit for bit, and no input may be read earlier than that path reads it.
  const std::vector<BlockCase> cases = {
      {"stereo 44.1 kHz to stereo 48 kHz", {2, 44'100}, {2, 44'100}, 2},
      {"mono 44.1 kHz to stereo 48 kHz", {1, 44'100}, {1, 44'100}, 2},
      {"stereo 96 kHz (two reads a frame) to stereo 48 kHz", {2, 96'000}, {2, 96'000}, 2},
      {"stereo 22.05 kHz to mono 48 kHz", {2, 22'050}, {2, 22'050}, 1},
      {"three channels 32 kHz to stereo 48 kHz", {3, 32'000}, {3, 32'000}, 2},
      {"mono 48 kHz, then stereo 44.1 kHz", {1, 48'000}, {2, 44'100}, 2},
      {"stereo 44.1 kHz, then mono 192 kHz", {2, 44'100}, {1, 192'000}, 2},
  };
  constexpr std::size_t kBlockSizes[] = {1, 2, 3, 64, 509, 1024, 7, 512};
  // 9001 samples: the input ends inside a frame for the stereo cases.
  const std::vector<float> input = engine_test::sine(9001, 523.0, 44'100, 0.7f);
  for (const BlockCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto sample_source = std::make_unique<TwoFormats>(input, 3001, c.first, c.second);
    auto block_source = std::make_unique<TwoFormats>(input, 3001, c.first, c.second);
    const TwoFormats& sample_input = *sample_source;
    const TwoFormats& block_input = *block_source;
    ConvertedSource by_sample(std::move(sample_source), c.out_channels, 48'000);
    ConvertedSource by_block(std::move(block_source), c.out_channels, 48'000);
    std::vector<float> block(1024);
    std::size_t total = 0;
    for (std::size_t b = 0; b < 200; ++b) {
      const std::size_t size = kBlockSizes[b % std::size(kBlockSizes)];
      const std::vector<float> expected = pull(by_sample, size);
      const std::size_t got = by_block.fill(std::span<float>(block.data(), size));
      ASSERT_EQ(got, expected.size()) << "block " << b;
      for (std::size_t i = 0; i < got; ++i) {
        ASSERT_EQ(block[i], expected[i]) << "block " << b << ", sample " << total + i;
      }
      ASSERT_EQ(block_input.position(), sample_input.position()) << "block " << b;
      total += got;
      if (got < size) break;
    }
    // Both ran to the end of the input.
    EXPECT_FALSE(by_sample.next().has_value());
    EXPECT_GT(total, 4000u);
  }
}

TEST(AudioEngineConvert, PullingAllocatesNothing) {
  ConvertedSource converted(vector_source(engine_test::sine(10'000, 440.0, 44'100, 0.5f), 1, 44'100), 2,
                            48'000);
  test_support::AllocationCounter counter;
  for (int i = 0; i < 20'000; ++i) static_cast<void>(converted.next());
  EXPECT_EQ(counter.disarm(), 0u);
}

}  // namespace
