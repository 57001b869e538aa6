// The confirmed channel reset: the strip back to its defaults in the mixer
// and the player, the pad emptied, its voice stopped and its waiting hit
// forgotten, so that a late decode cannot start the old sample.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/handlers/modals/confirm.hpp"
#include "app/handlers/pad_fixture.hpp"
#include "app/handlers/util.hpp"

namespace {

using playback_test::SetterCall;

// Just a label for the pad in these tests; they compare state and recorded calls and never listen
// to the sound.
const std::filesystem::path kKick = "/kit/kick.wav";

class ResetChannel : public pads_test::PadFixture {
 protected:
  // Channel 2 is moved away from its defaults in many places at once. A field left at its default
  // here would let a reset that forgot it pass unnoticed.
  ResetChannel() {
    mixer::MixerState& mixer = state().services.mixer;
    mixer.channels[2].gain = 3.0f;
    mixer.channels[2].pitch = 0.2f;
    mixer.channels[2].duck_source = 5;
    mixer.channels[2].sync = mixer::SyncMultiple::X2;
    mixer.names[2] = "Kick";
    mixer.colors[2] = mixer::ChannelColor{};
    mixer.volumes[2] = 0.3f;
    mixer.mutes[2] = true;
    mixer.solos[2] = true;
    assign(2, kKick);
  }

  // Takes the way a user takes: the dialog opens with Cancel selected, Right moves to the
  // confirming button and Enter runs the pending action.
  void confirm_reset(std::size_t channel) {
    app::open_confirm_dialog(state(), app::PendingAction::ResetChannel{channel});
    app::handlers::modals::confirm({term::KeyCode::of(term::KeyCodeKind::Right)}, state());
    app::handlers::modals::confirm({term::KeyCode::of(term::KeyCodeKind::Enter)}, state());
  }
};

TEST_F(ResetChannel, TheStripThePlayerAndThePadGoBackToTheirDefaults) {
  // A hit that waits for its decode: the reset must drop it.
  app::handlers::util::trigger_pad(2, state());
  ASSERT_TRUE(state().services.playback->pending_pad_plays().contains(2));
  state().services.drum_pads.pad(2).missing = true;
  state().services.mixer.channels[2].stem = audio::stems::StemType::Drums;
  // Assigning and triggering may have called setters too; the list has to hold the reset's calls
  // alone, as it is compared in full and in order below.
  player().setter_calls.clear();

  confirm_reset(2);

  const mixer::MixerState& mixer = state().services.mixer;
  EXPECT_EQ(mixer.channels[2], mixer::ChannelMix{});
  EXPECT_FALSE(mixer.names[2]);
  EXPECT_FALSE(mixer.colors[2]);
  EXPECT_EQ(mixer.volumes[2], 1.0f);
  EXPECT_FALSE(mixer.mutes[2]);
  EXPECT_FALSE(mixer.solos[2]);
  EXPECT_EQ(state().services.drum_pads.pad(2), drum_pads::DrumPad{});

  std::vector<std::string_view> names;
  for (const SetterCall& call : player().setter_calls) {
    EXPECT_EQ(call.pad, 2u);
    names.push_back(call.name);
  }
  EXPECT_THAT(names, ::testing::ElementsAre("gain", "sat", "pan", "width", "pitch", "hpf", "lpf", "reverb",
                                            "duck_source", "duck_amount", "duck_ratio", "duck_threshold",
                                            "duck_attack", "duck_release", "muted"));
  EXPECT_EQ(player().setter_calls.front().value, 1.0f);
  // Index 8 is duck_source in the list above. The reset sends it with no source, which takes back
  // the 5 from the setup.
  EXPECT_FALSE(player().setter_calls[8].source);
  EXPECT_FALSE(player().pad_muted[2]);

  EXPECT_THAT(player().pad_stops, ::testing::Contains(2u));
  EXPECT_FALSE(state().services.playback->pending_pad_plays().contains(2));
  // The status counts tracks from one, while the analytics event below keeps the index 2.
  EXPECT_EQ(state().ui.status, "Track 3 cleared");
  EXPECT_TRUE(state().ui.unsaved_changes);
  const std::vector<analytics::event::AnalyticsEvent> events = analytics.take_tracks();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].name(), "channel_reset");
  EXPECT_EQ(events[0].properties().at("channel"), 2);
  EXPECT_FALSE(state().location.current().is<app::Route::Modal>());
}

// The reset clears the channel's own mute and solo, yet what the player hears also depends on the
// other strips: with channel 7 on solo, channel 2 has to be sent as muted although its own mute is
// off.
TEST_F(ResetChannel, AnotherChannelsSoloStillSilencesTheResetChannel) {
  state().services.mixer.solos[7] = true;
  confirm_reset(2);
  EXPECT_TRUE(player().pad_muted[2]);
}

TEST_F(ResetChannel, CancellingChangesNothing) {
  // A copy, not a reference, since it must keep the values from before the dialog.
  const mixer::MixerState before = state().services.mixer;
  app::open_confirm_dialog(state(), app::PendingAction::ResetChannel{2});
  app::handlers::modals::confirm({term::KeyCode::of(term::KeyCodeKind::Enter)}, state());  // Cancel is selected
  EXPECT_EQ(state().services.mixer, before);
  EXPECT_TRUE(state().services.drum_pads.pad(2).path);
}

}  // namespace
