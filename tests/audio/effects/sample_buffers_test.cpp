/*
 * Covers the sources that feed the effect stages: a buffer that owns its samples, one that reads a
 * shared vector, and a wrapper that loops another source. Each test pulls samples to the end and
 * checks what the buffer then reports about itself. Empty, null and zero-format inputs must end or
 * report zero.
 */
#include "audio/effects/sample_buffers.hpp"

#include <gtest/gtest.h>

#include "audio/effects/test_signals.hpp"
#include "audio/player/arc_samples_buffer.hpp"

namespace audio::effects {
namespace {

using player::ArcSamplesBuffer;

TEST(EffectsSampleBuffersTest, ArcBufferReadsTheSharedSamplesInPlace) {
  auto shared = std::make_shared<const std::vector<float>>(std::vector<float>{0.1f, 0.2f, 0.3f, 0.4f});
  ArcSamplesBuffer first(2, 48000, shared);
  ArcSamplesBuffer second(2, 48000, shared);
  // The test's own pointer and the two buffers make three owners of one vector; a buffer that
  // copied the samples would leave the count lower.
  EXPECT_EQ(shared.use_count(), 3);
  EXPECT_EQ(test_signals::pull_all(first), *shared);
  EXPECT_EQ(*test_signals::next_sample(second), 0.1f);  // an independent read position
  EXPECT_EQ(test_signals::next_sample(first), std::nullopt);
  EXPECT_EQ(first.span_length(), 0u);
  // The span length counts the samples still to be read: one of four is gone here, while the
  // drained buffer above reports 0.
  EXPECT_EQ(second.span_length(), 3u);
}

TEST(EffectsSampleBuffersTest, TotalDuration) {
  struct Case {
    std::uint16_t channels;
    std::uint32_t rate;
    std::size_t samples;
    std::chrono::nanoseconds expected;
  };
  using std::chrono::milliseconds;
  // Duration is whole frames over the rate: 96,000 / 2 / 48,000 is one second, and three stereo
  // samples at 1,000 Hz are one frame, or 1 ms. Zero channels or a zero rate would divide by zero,
  // so they must yield 0. Both buffer types have to agree on each row.
  const Case cases[] = {
      {2, 48000, 96000, milliseconds(1000)},
      {1, 44100, 4410, milliseconds(100)},
      {2, 1000, 3, milliseconds(1)},  // whole frames only
      {0, 44100, 100, milliseconds(0)},
      {1, 0, 100, milliseconds(0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.channels << " ch, " << c.rate << " Hz, " << c.samples);
    const ArcSamplesBuffer arc(c.channels, c.rate,
                               std::make_shared<const std::vector<float>>(c.samples, 0.0f));
    const SamplesBuffer plain(c.channels, c.rate, std::vector<float>(c.samples, 0.0f));
    EXPECT_EQ(arc.total_duration(), c.expected);
    EXPECT_EQ(plain.total_duration(), c.expected);
  }
}

TEST(EffectsSampleBuffersTest, NullSharedSamplesPlayAsEmpty) {
  ArcSamplesBuffer buffer(1, 44100, nullptr);
  EXPECT_EQ(test_signals::next_sample(buffer), std::nullopt);
  EXPECT_EQ(buffer.size(), 0u);
}

TEST(EffectsSampleBuffersTest, RepeatingRestartsAndEndsWhenEmpty) {
  Repeating looped(SamplesBuffer(1, 44100, {1.0f, 2.0f, 3.0f}));
  EXPECT_EQ(test_signals::pull(looped, 7), (std::vector<float>{1, 2, 3, 1, 2, 3, 1}));
  // Restarting an empty source yields nothing, so the wrapper has to end here rather than restart
  // forever.
  Repeating empty(SamplesBuffer(1, 44100, {}));
  EXPECT_EQ(test_signals::next_sample(empty), std::nullopt);
  EXPECT_EQ(empty.span_length(), 0u);
}

}  // namespace
}  // namespace audio::effects
