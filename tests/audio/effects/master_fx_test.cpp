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

struct Bus {
  explicit Bus(std::uint16_t channels) {
    auto [handle, mix] = Mixer::create(channels, 48'000, *reaper);
    mixer.emplace(std::move(handle));
    perform_fx::FxChannels fx = perform_fx::make_fx_channels();
    master = std::make_unique<PerformFxMasterSource>(std::move(mix), std::move(fx.command_receiver),
                                                     std::move(fx.status_sender));
  }
  std::unique_ptr<audio::engine::Reaper> reaper = std::make_unique<audio::engine::Reaper>();
  std::optional<Mixer> mixer;
  std::unique_ptr<PerformFxMasterSource> master;
};

TEST(RenderPathMasterBus, FillsWholeFrameBlocksOfAtMost512Samples) {
  for (const std::uint16_t channels : {1, 2, 3, 6}) {
    SCOPED_TRACE(channels);
    Bus bus(channels);
    bus.mixer->add(std::make_unique<audio::engine::SilentSource>(channels, 48'000));
    ASSERT_TRUE(bus.master->fill_and_process());
    EXPECT_EQ(bus.master->block_fill(), 512u / channels * channels);
  }
}

TEST(RenderPathMasterBus, TakesPendingSourcesFirstAndPassesTheMixThrough) {
  Bus bus(2);
  bus.mixer->add(engine_test::vector_source({0.5f, -0.5f, 0.25f, 0.0f}, 2, 48'000));
  ASSERT_TRUE(bus.master->fill_and_process());
  EXPECT_EQ(bus.master->block_fill(), 4u);  // the mix ran out of sources after four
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
  test_support::AllocationCounter counter;
  for (int i = 0; i < 20'000; ++i) static_cast<void>(bus.master->next());
  EXPECT_EQ(counter.disarm(), 0u);
}

}  // namespace
