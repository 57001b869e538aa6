// The master bus's block cycle over the inner mixer.
#include "audio/effects/master_fx.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "audio/engine/reaper.hpp"
#include "audio/engine/silence.hpp"
#include "audio/engine/test_sources.hpp"
#include "support/alloc_counter.hpp"

namespace {

using audio::effects::PerformFxMasterSource;
using audio::engine::Mixer;

// Wires one master bus to a mixer and to both ends of its command and status channels. Tests add
// sources through mixer, send triggers through fx and pull sound from master.
struct Bus {
  explicit Bus(std::uint16_t channels, std::uint32_t rate = 48'000) {
    auto [handle, mix] = Mixer::create(channels, rate, *reaper);
    mixer.emplace(std::move(handle));
    master = std::make_unique<PerformFxMasterSource>(std::move(mix), fx.command_receiver, fx.status_sender);
  }
  perform_fx::FxChannels fx = perform_fx::make_fx_channels();
  // Member order matters. The constructor body dereferences reaper, which its initializer has
  // already filled, and destruction runs in reverse, so master and the mixer handle go before the
  // reaper given to Mixer::create.
  std::unique_ptr<audio::engine::Reaper> reaper = std::make_unique<audio::engine::Reaper>();
  std::optional<Mixer> mixer;
  std::unique_ptr<PerformFxMasterSource> master;
};

// A block is measured in frames, so its fill in samples grows with the channel count (3 channels
// give 768), while the bus clock moves by 256 in each case.
TEST(RenderPathMasterBus, FillsBlocksOf256FramesWhateverTheChannelCount) {
  for (const std::uint16_t channels : {1, 2, 3, 6}) {
    SCOPED_TRACE(channels);
    Bus bus(channels);
    bus.mixer->add(std::make_unique<audio::engine::SilentSource>(channels, 48'000));
    ASSERT_TRUE(bus.master->fill_and_process());
    EXPECT_EQ(bus.master->block_fill(), 256u * channels);
    EXPECT_EQ(bus.master->bus().clock(), 256u);  // the bus counts stereo frames
  }
}

TEST(RenderPathMasterBus, TakesPendingSourcesFirstAndPassesTheMixThrough) {
  Bus bus(2);
  bus.mixer->add(engine_test::vector_source({0.5f, -0.5f, 0.25f, 0.0f}, 2, 48'000));
  ASSERT_TRUE(bus.master->fill_and_process());
  EXPECT_EQ(bus.master->block_fill(), 4u);  // the mix ran out of sources after four
  // Pulling after an explicit fill must return that block from its first sample. Asking for 10 and
  // getting 4 shows that nothing is padded on.
  EXPECT_EQ(engine_test::pull(*bus.master, 10), (std::vector<float>{0.5f, -0.5f, 0.25f, 0.0f}));
}

TEST(RenderPathMasterBus, AnswersFalseOnlyWhenNothingWasCollected) {
  Bus bus(2);
  EXPECT_FALSE(bus.master->fill_and_process());
  EXPECT_EQ(bus.master->next(), std::nullopt);
}

TEST(RenderPathMasterBus, RunsWithoutAllocating) {
  Bus bus(2);
  bus.mixer->add(std::make_unique<audio::engine::SilentSource>(2, 48'000));
  bus.mixer->add(engine_test::vector_source(std::vector<float>(10'000, 0.1f), 1, 44'100));
  static_cast<void>(bus.master->next());  // the sources join
  // Counting starts after the first next(), so what joining the sources costs is left out. The
  // 20,000 pulls span about 39 blocks of 512 samples, so refills are covered as well as plain
  // reads.
  test_support::AllocationCounter counter;
  for (int i = 0; i < 20'000; ++i) static_cast<void>(bus.master->next());
  EXPECT_EQ(counter.disarm(), 0u);
  EXPECT_EQ(counter.frees(), 0u);
}

// A constant frame on every channel, for as long as the test pulls.
std::unique_ptr<audio::engine::Source> frames_of(std::vector<float> frame, std::size_t frames, std::uint32_t rate) {
  std::vector<float> samples;
  for (std::size_t i = 0; i < frames; ++i) samples.insert(samples.end(), frame.begin(), frame.end());
  // The channel count is the size of the frame: {0.5f, 0.5f} makes a stereo source. The source is
  // finite, so frames must cover what the test pulls.
  return engine_test::vector_source(std::move(samples), static_cast<std::uint16_t>(frame.size()), rate);
}

TEST(RenderPathMasterBus, AMonoStreamSoundsAsTheStereoOneFoldedBack) {
  // A duck scales both sides alike, so mono must give exactly the stereo level.
  for (const std::uint32_t rate : {44'100u, 48'000u}) {
    SCOPED_TRACE(rate);
    Bus mono(1, rate);
    Bus stereo(2, rate);
    mono.mixer->add(frames_of({0.5f}, 4'000, rate));
    stereo.mixer->add(frames_of({0.5f, 0.5f}, 4'000, rate));
    // The trigger is queued before the first pull, so the duck holds from the very first frame
    // compared.
    for (Bus* bus : {&mono, &stereo}) {
      ASSERT_TRUE(bus->fx.command_sender.send(perform_fx::FxTrigger{.preset_id = "soft_duck"}));
    }
    // Both pulls cover 3,000 frames, which is 3,000 mono samples but 6,000 stereo ones. The
    // sources hold 4,000 frames, so neither ends early.
    const std::vector<float> m = engine_test::pull(*mono.master, 3'000);
    const std::vector<float> s = engine_test::pull(*stereo.master, 6'000);
    ASSERT_EQ(m.size(), 3'000u);
    for (std::size_t f = 0; f < m.size(); ++f) {
      ASSERT_FLOAT_EQ(m[f], s[2 * f]) << f;
      // The level is 0.5 * 0.251189, a cut of 12 dB, and it must be the same at both rates.
      ASSERT_NEAR(m[f], 0.125594f, 1e-6);
    }
  }
}

TEST(RenderPathMasterBus, OnMoreThanTwoChannelsOnlyTheFirstTwoAreProcessed) {
  Bus bus(3);
  bus.mixer->add(frames_of({0.5f, 0.5f, 0.5f}, 1'000, 48'000));
  ASSERT_TRUE(bus.fx.command_sender.send(perform_fx::FxTrigger{.preset_id = "talkover_duck"}));
  // One block of 3 * 256 samples. The duck takes the first two channels to exactly 0, while the
  // third keeps its 0.5.
  const std::vector<float> out = engine_test::pull(*bus.master, 3 * 256);
  for (std::size_t f = 0; f < 256; ++f) {
    ASSERT_EQ(out[3 * f], 0.0f);
    ASSERT_EQ(out[3 * f + 1], 0.0f);
    ASSERT_EQ(out[3 * f + 2], 0.5f);
  }
}

}  // namespace
