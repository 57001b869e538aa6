// The mixer controls: every stored channel setting reaches the player's pad
// in the player's order, and the effective mutes follow mute and solo.
#include "app/mixer_controls.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "playback/fakes.hpp"

namespace {

using playback_test::FakePlayer;
using playback_test::SetterCall;

// Only duck_source passes a source; it names a channel, and its value stays 0.
SetterCall call(std::string_view name, std::size_t pad, float value, std::optional<std::size_t> source = std::nullopt) {
  return SetterCall{name, pad, value, source};
}

// The player's mutes of pads 0 to 9: 'm' muted, '-' playing.
std::string muted_flags(const FakePlayer& player) {
  std::string flags;
  for (const bool muted : player.pad_muted) flags += muted ? 'm' : '-';
  return flags;
}

// Settings that differ from each other and are exact in float: base + k/16.
mixer::ChannelMix distinct_mix(float base) {
  // A sixteenth is a power of two, so sums such as 0.5 + 9 * 0.0625 = 1.0625 carry no rounding and
  // can be compared with ==. Since no two settings are equal, two swapped setters would show up in
  // the values.
  constexpr float kStep = 0.0625f;
  mixer::ChannelMix mix;
  mix.gain = base + 1 * kStep;
  mix.sat = base + 2 * kStep;
  mix.pan = base + 3 * kStep;
  mix.width = base + 4 * kStep;
  mix.pitch = base + 5 * kStep;
  mix.hpf = base + 6 * kStep;
  mix.lpf = base + 7 * kStep;
  mix.reverb = base + 8 * kStep;
  // A channel index, not a level. 4 differs from the channels the tests sync, 2 and 9, so the
  // source cannot be mistaken for the pad.
  mix.duck_source = 4;
  mix.duck_amount = base + 9 * kStep;
  mix.duck_ratio = base + 10 * kStep;
  mix.duck_threshold = base + 11 * kStep;
  mix.duck_attack = base + 12 * kStep;
  mix.duck_release = base + 13 * kStep;
  return mix;
}

TEST(MixerControls, OneChannelSendsItsFourteenSettingsInOrderThenItsEffectiveMute) {
  mixer::MixerState mixer;
  mixer.channels[2] = distinct_mix(0.5f);
  mixer.solos[7] = true;  // another channel soloed: channel 2 plays muted
  FakePlayer player;
  app::mixer_controls::sync_channel_to_playback(2, mixer, &player);
  // Comparing whole vectors checks the order as well as the values. The final 1.0 is the effective
  // mute: channel 2's own mute is off, and the solo on 7 silences it.
  const std::vector<SetterCall> expected{
      call("gain", 2, 0.5625f),        call("sat", 2, 0.625f),          call("pan", 2, 0.6875f),
      call("width", 2, 0.75f),         call("pitch", 2, 0.8125f),       call("hpf", 2, 0.875f),
      call("lpf", 2, 0.9375f),         call("reverb", 2, 1.0f),         call("duck_source", 2, 0.0f, 4),
      call("duck_amount", 2, 1.0625f), call("duck_ratio", 2, 1.125f),   call("duck_threshold", 2, 1.1875f),
      call("duck_attack", 2, 1.25f),   call("duck_release", 2, 1.3125f), call("muted", 2, 1.0f),
  };
  EXPECT_EQ(player.setter_calls, expected);
}

TEST(MixerControls, AChannelAboveNineSendsChannelNinesSettingsToItsOwnPadIndex) {
  mixer::MixerState mixer;
  mixer.channels[9] = distinct_mix(0.25f);
  mixer.mutes[9] = true;
  FakePlayer player;
  // Two indexes part ways here: the settings are read from channel 9, the last one, while the
  // calls keep pad 12. The first gain is therefore 0.25 + 0.0625 = 0.3125.
  app::mixer_controls::sync_channel_to_playback(12, mixer, &player);
  ASSERT_EQ(player.setter_calls.size(), 15u);
  // Within this loop the variable hides the helper call(), which the two lines after it use again.
  for (const SetterCall& call : player.setter_calls) EXPECT_EQ(call.pad, 12u) << call.name;
  EXPECT_EQ(player.setter_calls.front(), call("gain", 12, 0.3125f));
  EXPECT_EQ(player.setter_calls.back(), call("muted", 12, 1.0f));
}

TEST(MixerControls, SyncAllVisitsTheTenChannelsInOrder) {
  mixer::MixerState mixer;
  for (std::size_t c = 0; c < 10; ++c) mixer.channels[c].gain = 0.1f * static_cast<float>(c);
  FakePlayer player;
  app::mixer_controls::sync_all_controls_to_playback(mixer, &player);
  // Ten channels with fourteen settings and one mute each.
  ASSERT_EQ(player.setter_calls.size(), 150u);
  for (std::size_t c = 0; c < 10; ++c) {
    // Channel c owns the calls from c * 15 on: channel 3 has 45 to 59, with its mute at 59. The
    // gain is computed by the same expression as above, so the floats match exactly.
    EXPECT_EQ(player.setter_calls[c * 15], call("gain", c, 0.1f * static_cast<float>(c)));
    EXPECT_EQ(player.setter_calls[c * 15 + 14].name, "muted");
  }
}

TEST(MixerControls, EffectiveMutesFollowMuteAndSolo) {
  struct Case {
    std::string name;
    std::vector<std::size_t> muted;
    std::vector<std::size_t> soloed;
    std::string expected;  // pads 0 to 9, as muted_flags
  };
  // A channel plays when it is not muted and either nothing is soloed or it is soloed itself. In
  // the fourth row channel 3 is soloed but also muted, and its solo silences the other nine, so
  // nothing plays.
  const std::vector<Case> cases{
      {"nothing set", {}, {}, "----------"},
      {"only muted channels are muted", {1, 8}, {}, "-m------m-"},
      {"a solo mutes every other channel", {5}, {3}, "mmm-mmmmmm"},
      {"a muted solo mutes all ten", {3, 5}, {3}, "mmmmmmmmmm"},
      {"two solos play both", {}, {0, 9}, "-mmmmmmmm-"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    mixer::MixerState mixer;
    for (const std::size_t m : c.muted) mixer.mutes[m] = true;
    for (const std::size_t s : c.soloed) mixer.solos[s] = true;
    FakePlayer player;
    app::mixer_controls::update_all_effective_mutes(mixer, &player);
    EXPECT_EQ(muted_flags(player), c.expected);
    ASSERT_EQ(player.setter_calls.size(), 10u);  // only the mutes, channels 0 to 9
    for (std::size_t i = 0; i < 10; ++i) EXPECT_EQ(player.setter_calls[i].pad, i);

    // A second, untouched player, so its flags can come only from the full sync, which must reach
    // the same mutes as the update of mutes alone.
    FakePlayer synced;
    app::mixer_controls::sync_all_controls_to_playback(mixer, &synced);
    EXPECT_EQ(muted_flags(synced), c.expected);
  }
}

// There is nothing to assert: the test passes when each call returns without using the null
// pointer. The mute gives them something they would otherwise have to send.
TEST(MixerControls, WithoutAPlayerNothingHappens) {
  mixer::MixerState mixer;
  mixer.mutes[0] = true;
  app::mixer_controls::sync_channel_to_playback(0, mixer, nullptr);
  app::mixer_controls::sync_all_controls_to_playback(mixer, nullptr);
  app::mixer_controls::update_all_effective_mutes(mixer, nullptr);
}

}  // namespace
