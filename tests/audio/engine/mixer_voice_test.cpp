// Mixers and voices: hand-off of new sources, control points, release,
// and the return of ended sources to the main thread.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "audio/engine/mixer.hpp"
#include "audio/engine/reaper.hpp"
#include "audio/engine/silence.hpp"
#include "audio/engine/test_sources.hpp"
#include "audio/engine/voice.hpp"
#include "support/alloc_counter.hpp"

namespace {

using audio::engine::Mixer;
using audio::engine::MixerSource;
using audio::engine::Reaper;
using audio::engine::Voice;
using engine_test::pull;
using engine_test::vector_source;

struct Graph {
  explicit Graph(std::uint16_t channels = 2, std::uint32_t rate = 48'000, std::size_t capacity = 64) {
    auto [handle, source] = Mixer::create(channels, rate, *reaper, capacity);
    mixer.emplace(std::move(handle));
    mix = std::move(source);
  }
  std::unique_ptr<Reaper> reaper = std::make_unique<Reaper>();
  std::optional<Mixer> mixer;
  std::unique_ptr<MixerSource> mix;
};

TEST(AudioEngineMixer, SumsItsSourcesAndRetiresThoseThatEnd) {
  Graph graph;
  graph.mixer->add(vector_source({0.25f, 0.25f, 0.25f, 0.25f}, 2, 48'000));
  graph.mixer->add(vector_source({0.5f, -0.5f}, 2, 48'000));
  const std::vector<float> out = pull(*graph.mix, 4);
  EXPECT_EQ(out, (std::vector<float>{0.75f, -0.25f, 0.25f, 0.25f}));
  // Both have ended.
  EXPECT_EQ(graph.mix->next(), std::nullopt);
  EXPECT_EQ(graph.reaper->reap(), 2u);
}

TEST(AudioEngineMixer, AnEmptyMixerYieldsNothingUntilASourceJoins) {
  Graph graph;
  EXPECT_EQ(graph.mix->next(), std::nullopt);
  graph.mixer->add(std::make_unique<audio::engine::SilentSource>(2, 48'000));
  EXPECT_EQ(graph.mix->next(), 0.0f);
}

TEST(AudioEngineMixer, ASourceAddedMidFrameJoinsAtTheNextFrame) {
  Graph graph;
  graph.mixer->add(std::make_unique<audio::engine::SilentSource>(2, 48'000));
  ASSERT_EQ(graph.mix->next(), 0.0f);  // left of frame 0
  graph.mixer->add(vector_source({1.0f, 2.0f}, 2, 48'000));
  EXPECT_EQ(pull(*graph.mix, 3), (std::vector<float>{0.0f, 1.0f, 2.0f}));
}

TEST(AudioEngineMixer, SourcesBeyondItsCapacityWaitForAPlace) {
  Graph graph(1, 48'000, 2);
  for (int i = 0; i < 3; ++i) graph.mixer->add(vector_source({1.0f}, 1, 48'000));
  EXPECT_EQ(graph.mix->next(), 2.0f);  // two fit
  EXPECT_EQ(graph.mix->next(), 1.0f);  // the third joins once they have ended
  EXPECT_EQ(graph.mix->next(), std::nullopt);
}

TEST(AudioEngineMixer, ConvertsWhatItIsGivenToItsFormat) {
  Graph graph(2, 48'000);
  graph.mixer->add(vector_source({0.5f}, 1, 48'000));
  EXPECT_EQ(pull(*graph.mix, 2), (std::vector<float>{0.5f, 0.5f}));
}

// The control point interval is (rate × 5 / 1000) × channels samples, at
// least 1: a stop takes effect at the first control point after it.
struct ControlCase {
  std::string name;
  std::uint16_t channels;
  std::uint32_t rate;
  std::size_t samples_after_stop;  // of the 3 pulled first, the interval's rest
};

std::size_t leading_nonzero(const std::vector<float>& samples) {
  std::size_t count = 0;
  while (count < samples.size() && samples[count] != 0.0f) ++count;
  return count;
}

TEST(AudioEngineVoice, AStopTakesEffectAtTheNextControlPoint) {
  const std::vector<ControlCase> cases = {
      {"48 kHz stereo: every 480 samples", 2, 48'000, 480 - 3},
      {"44.1 kHz mono: every 220 samples", 1, 44'100, 220 - 3},
      {"100 Hz mono: every sample", 1, 100, 0},
  };
  for (const ControlCase& c : cases) {
    SCOPED_TRACE(c.name);
    Graph graph(c.channels, c.rate);
    Voice voice(*graph.mixer);
    voice.append(vector_source(std::vector<float>(100'000, 0.5f), c.channels, c.rate));
    ASSERT_TRUE(voice.is_sounding());
    pull(*graph.mix, 3);
    voice.stop();
    // The voice itself stays (it idles in silence until it is released).
    EXPECT_EQ(leading_nonzero(pull(*graph.mix, 10'000)), c.samples_after_stop);
    EXPECT_FALSE(voice.is_sounding());
  }
}

TEST(AudioEngineVoice, PositionFollowsThePlayedSamplesAtControlPoints) {
  Graph graph(2, 48'000);
  Voice voice(*graph.mixer);
  voice.append(vector_source(std::vector<float>(96'000, 0.1f), 2, 48'000));
  pull(*graph.mix, 2 * 4'800);                                 // 100 ms
  EXPECT_EQ(voice.position(), std::chrono::milliseconds(95));  // as of the last control point
  EXPECT_TRUE(voice.is_sounding());
  static_cast<void>(graph.mix->next());  // the control point at 100 ms
  EXPECT_EQ(voice.position(), std::chrono::milliseconds(100));
}

TEST(AudioEngineVoice, APausedVoiceYieldsSilenceAndKeepsItsPlace) {
  Graph graph(1, 1'000);  // control points every 5 samples
  Voice voice(*graph.mixer);
  voice.append(vector_source(std::vector<float>(20, 1.0f), 1, 1'000));
  voice.set_paused(true);
  EXPECT_EQ(pull(*graph.mix, 12), std::vector<float>(12, 0.0f));
  voice.set_paused(false);
  // Silent up to the control point at sample 15, then all 20 samples.
  std::vector<float> expected(3, 0.0f);
  expected.insert(expected.end(), 20, 1.0f);
  EXPECT_EQ(pull(*graph.mix, 23), expected);
}

TEST(AudioEngineVoice, ADroppedVoiceStopsAndADetachedOnePlaysToItsEnd) {
  for (const bool detach : {false, true}) {
    SCOPED_TRACE(detach ? "detached" : "dropped");
    Graph graph(1, 1'000);
    {
      Voice voice(*graph.mixer);
      voice.append(vector_source(std::vector<float>(100, 1.0f), 1, 1'000));
      static_cast<void>(graph.mix->next());
      if (detach) std::move(voice).detach();
    }
    const std::vector<float> out = pull(*graph.mix, 1'000);
    EXPECT_EQ(out.size(), detach ? 99u : 4u);
    // The source and the voice's own render side went back to the main thread.
    EXPECT_EQ(graph.reaper->reap(), 2u);
  }
}

TEST(AudioEngineVoice, AnEmptyVoiceWaitsInSilenceUntilItsSourceArrives) {
  Graph graph(1, 48'000);
  Voice voice(*graph.mixer);
  EXPECT_EQ(pull(*graph.mix, 3), std::vector<float>(3, 0.0f));
  EXPECT_FALSE(voice.is_sounding());
  voice.append(vector_source({0.5f, 0.5f}, 1, 48'000));
  EXPECT_EQ(pull(*graph.mix, 3), (std::vector<float>{0.5f, 0.5f, 0.0f}));
  EXPECT_FALSE(voice.is_sounding());
}

TEST(AudioEngineVoice, AppendedSourcesPlayInOrder) {
  Graph graph(1, 48'000);
  Voice voice(*graph.mixer);
  voice.append(vector_source({0.1f, 0.2f}, 1, 48'000));
  voice.append(vector_source({0.3f}, 1, 48'000));
  std::move(voice).detach();
  EXPECT_EQ(pull(*graph.mix, 10), (std::vector<float>{0.1f, 0.2f, 0.3f}));
}

TEST(AudioEngineReaper, AFullReaperLeavesEndedSourcesInTheGraphUntilItHasRoom) {
  Reaper reaper(1);
  auto [mixer, mix] = Mixer::create(1, 48'000, reaper, 8);
  for (int i = 0; i < 4; ++i) mixer.add(vector_source({1.0f}, 1, 48'000));
  EXPECT_EQ(mix->next(), 4.0f);
  test_support::AllocationCounter counter;
  // All four end on this pull; the reaper takes what it has room for and
  // the mixer keeps the rest, without allocating.
  EXPECT_EQ(mix->next(), std::nullopt);
  EXPECT_EQ(counter.disarm(), 0u);
  std::size_t reaped = reaper.reap();
  for (int i = 0; i < 8 && reaped < 4; ++i) {
    static_cast<void>(mix->next());
    reaped += reaper.reap();
  }
  EXPECT_EQ(reaped, 4u);
}

}  // namespace
