/*
 * Checks an envelope that fades a source in, plays it, and fades it out once a shared stop flag is
 * set. After the fade-out come one extra zero and 512 silent frames, then the stream ends for
 * good. Lengths are counted in frames, so sample counts scale with the channels, except for that
 * single zero. Without a stop, the end of the input simply ends the stream.
 */
#include "audio/effects/fade.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "audio/effects/test_signals.hpp"

namespace audio::effects {
namespace {

using Fade = FadeEnvelopeSource<SamplesBuffer>;

struct FadeFixture {
  // Shared with the envelope built by make(), so storing true here stops a fade that is already
  // being pulled.
  StopFlag stop = std::make_shared<std::atomic<bool>>(false);

  Fade make(std::vector<float> samples, std::uint16_t channels) {
    return Fade(test_signals::buffer(std::move(samples), channels), stop);
  }
};

TEST(EffectsFadeTest, FadesInOverTheFirst128Frames) {
  for (const std::uint16_t channels : {1, 2}) {
    SCOPED_TRACE(channels);
    FadeFixture f;
    Fade fade = f.make(test_signals::dc(1000, channels, 0.5f), channels);
    const std::vector<float> out = test_signals::pull_all(fade);
    ASSERT_EQ(out.size(), 1000u * channels);
    EXPECT_EQ(out[0], 0.0f);
    for (std::size_t frame = 1; frame < 128; ++frame) {
      // A quarter sine: 0 at frame 0, sin(pi/4) = 0.707 of the level at frame 64, and still just
      // under full level at frame 127. All channels of a frame share one gain.
      const float expected = 0.5f * std::sin(frame / 128.0f * 1.5707964f);
      for (std::uint16_t c = 0; c < channels; ++c) {
        ASSERT_NEAR(out[frame * channels + c], expected, 1e-6f) << frame;
        ASSERT_LT(out[frame * channels + c], 0.5f) << frame;
      }
    }
    for (std::size_t i = 128u * channels; i < out.size(); ++i) ASSERT_EQ(out[i], 0.5f) << i;
  }
}

TEST(EffectsFadeTest, AStopFadesOutThenOneZeroThenSilenceThenTheEnd) {
  for (const std::uint16_t channels : {1, 2, 3}) {
    SCOPED_TRACE(channels);
    FadeFixture f;
    Fade fade = f.make(test_signals::dc(100000, channels), channels);
    // 1000 frames lie well past the 128-frame fade-in, so the stop arrives at full level.
    test_signals::pull(fade, 1000u * channels);
    f.stop->store(true);
    std::size_t fading = 0;
    std::size_t zeros = 0;
    std::size_t total = 0;
    while (const std::optional<float> sample = test_signals::next_sample(fade)) {
      ++total;
      // The phase is read after the pull, so the zero that ends the fade-out already counts with
      // the silence.
      if (fade.phase() == FadePhase::FadeOut) {
        ++fading;
        ASSERT_GT(*sample, 0.0f);
      } else {
        ASSERT_EQ(*sample, 0.0f);
        ++zeros;
      }
      // Bounds the loop if the stream never ends; three channels need only 384 + 1 + 1536 = 1921
      // samples.
      ASSERT_LT(total, 10000u);
    }
    EXPECT_EQ(fading, 128u * channels);
    // The lone 0.0 at the change, then 512 silent frames.
    EXPECT_EQ(zeros, 1u + 512u * channels);
    EXPECT_EQ(fade.phase(), FadePhase::Done);
    EXPECT_EQ(test_signals::next_sample(fade), std::nullopt);
  }
}

TEST(EffectsFadeTest, FadeOutStartsAtFullLevelAndFalls) {
  FadeFixture f;
  Fade fade = f.make(test_signals::dc(10000, 1), 1);
  test_signals::pull(fade, 500);
  f.stop->store(true);
  const std::vector<float> out = test_signals::pull(fade, 128);
  EXPECT_EQ(out.front(), 1.0f);
  for (std::size_t i = 1; i < out.size(); ++i) ASSERT_LT(out[i], out[i - 1]) << i;
}

TEST(EffectsFadeTest, ASampleThatRunsOutEndsWithoutAFade) {
  FadeFixture f;
  Fade fade = f.make(test_signals::dc(300, 2, 0.7f), 2);
  const std::vector<float> out = test_signals::pull_all(fade);
  ASSERT_EQ(out.size(), 600u);
  EXPECT_EQ(out.back(), 0.7f);
  // Running dry without a stop leaves the phase at Playing; Done belongs to the stop path.
  EXPECT_EQ(fade.phase(), FadePhase::Playing);
  EXPECT_EQ(test_signals::next_sample(fade), std::nullopt);
}

TEST(EffectsFadeTest, AStopDuringTheFadeInFadesOutFromWhereItIs) {
  FadeFixture f;
  Fade fade = f.make(test_signals::dc(10000, 1), 1);
  test_signals::pull(fade, 10);
  f.stop->store(true);
  const std::vector<float> out = test_signals::pull_all(fade);
  // The fade-out keeps its full 128 frames even though only 10 frames of fade-in were played.
  EXPECT_EQ(out.size(), 128u + 1u + 512u);
}

TEST(EffectsFadeTest, AnInputEndingDuringTheFadeOutCountsAsSilence) {
  // The buffer runs dry during the fade-out: the missing samples count as
  // silence and the envelope still runs its course.
  FadeFixture f;
  Fade fade = f.make(test_signals::dc(200, 1), 1);
  test_signals::pull(fade, 150);
  f.stop->store(true);
  const std::vector<float> out = test_signals::pull_all(fade);
  EXPECT_EQ(out.size(), 128u + 1u + 512u);
  // 150 of the 200 samples were pulled before the stop, so the input covers only the first 50 of
  // these.
  for (std::size_t i = 50; i < out.size(); ++i) ASSERT_EQ(out[i], 0.0f) << i;
}

}  // namespace
}  // namespace audio::effects
