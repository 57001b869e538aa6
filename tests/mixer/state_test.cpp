#include "mixer/state.hpp"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "audio/effects/params.hpp"

namespace mixer {
namespace {

TEST(MixerStateTest, ChannelDefaultsAreThePlayersDefaults) {
  const ChannelMix mix;
  const audio::effects::EffectParams params;
  EXPECT_EQ(mix.gain, params.gain());
  EXPECT_EQ(mix.sat, params.sat());
  EXPECT_EQ(mix.pan, params.pan());
  EXPECT_EQ(mix.width, params.width());
  EXPECT_EQ(mix.pitch, params.pitch());
  EXPECT_EQ(mix.hpf, params.hpf());
  EXPECT_EQ(mix.lpf, params.lpf());
  EXPECT_EQ(mix.reverb, params.reverb());
  EXPECT_EQ(mix.duck_source, params.duck_source());
  EXPECT_EQ(mix.duck_amount, params.duck_amount());
  EXPECT_EQ(mix.duck_ratio, params.duck_ratio());
  EXPECT_EQ(mix.duck_threshold, params.duck_threshold());
  EXPECT_EQ(mix.duck_attack, params.duck_attack());
  EXPECT_EQ(mix.duck_release, params.duck_release());
  EXPECT_EQ(mix.stem, audio::stems::StemType::All);
  EXPECT_EQ(mix.sync, SyncMultiple::Off);

  const MixerState mixer;
  for (std::size_t c = 0; c < kChannelCount; ++c) {
    SCOPED_TRACE(c);
    EXPECT_EQ(mixer.volumes[c], 1.0f);
    EXPECT_FALSE(mixer.mutes[c]);
    EXPECT_FALSE(mixer.solos[c]);
    EXPECT_EQ(mixer.colors[c], std::nullopt);
    EXPECT_EQ(mixer.names[c], std::nullopt);
    EXPECT_EQ(mixer.peak_levels[c], 0.0f);
    EXPECT_EQ(mixer.peak_times[c], std::nullopt);
  }
  EXPECT_EQ(mixer.selected_channel, 0u);
}

TEST(MixerStateTest, EffectiveMute) {
  struct Case {
    std::string_view name;
    std::vector<std::size_t> muted;
    std::vector<std::size_t> soloed;
    std::size_t channel;
    bool expected;
  };
  const Case cases[] = {
      {"nothing set", {}, {}, 3, false},
      {"muted", {3}, {}, 3, true},
      {"another channel soloed", {}, {5}, 3, true},
      {"this channel soloed", {}, {3, 5}, 3, false},
      {"muted and soloed", {3}, {3}, 3, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MixerState mixer;
    for (const std::size_t m : c.muted) mixer.mutes[m] = true;
    for (const std::size_t s : c.soloed) mixer.solos[s] = true;
    EXPECT_EQ(mixer.effective_mute(c.channel), c.expected);
  }
}

TEST(MixerStateTest, DuckSourceIndicesOfTenOrMoreMeanNone) {
  EXPECT_EQ(duck_source_from_index(0), 0u);
  EXPECT_EQ(duck_source_from_index(9), 9u);
  EXPECT_EQ(duck_source_from_index(10), std::nullopt);
  EXPECT_EQ(duck_source_from_index(255), std::nullopt);
  EXPECT_EQ(duck_source_from_index(std::nullopt), std::nullopt);
}

}  // namespace
}  // namespace mixer
