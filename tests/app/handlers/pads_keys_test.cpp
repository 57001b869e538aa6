// The pads layer's keys: which keys it takes (with and without Shift), the
// routes they lead to, mute and solo into the player, chop view and gate,
// Enter and Esc with and without a loop recording.
#include "app/handlers/pads.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analytics/event/analytics_event.hpp"
#include "app/handlers/dispatch.hpp"
#include "app/handlers/pad_fixture.hpp"
#include "term/key.hpp"

namespace {

namespace stdfs = std::filesystem;
using app::PadView;
using app::Route;
using app::handlers::KeyDisposition;
using loops::LoopState;
using term::KeyCode;
using term::KeyCodeKind;
using term::KeyEvent;
using term::KeyModifiers;

// Sends key events through the route dispatch and checks whether the pads layer consumed them and
// what they left in the route, mixer, player, loop slots and status. Two samples carry most of the
// cases: one without chop markers and one with markers at 0 and 4, so the same key can be tried on
// both kinds of pad. Selection, route and chop flags have to agree before a key is pressed, which
// is why tests set them together through one helper. Hits made by keys go to the playback held in
// the application state, so they are looked for there.
const stdfs::path kKick = "/kit/kick.wav";
const stdfs::path kChops = "/kit/chopped.wav";

// The character and the modifiers are independent: 'M' without Shift and 'm' with Shift are two
// different events, and the handlers treat them differently.
KeyEvent ch(char32_t c, KeyModifiers modifiers = KeyModifiers::None) {
  return KeyEvent{KeyCode::character(c), modifiers};
}
KeyEvent key(KeyCodeKind kind, KeyModifiers modifiers = KeyModifiers::None) {
  return KeyEvent{KeyCode::of(kind), modifiers};
}

// The markers are attached to the sample's path, so each pad that is assigned kChops has them.
// Marker 0 sits at position 0, which counts as set and must not be taken for an absent marker.
class PadsKeys : public pads_test::PadFixture {
 protected:
  PadsKeys() {
    trim::ChopMarkers markers;
    markers.markers[0] = 0;
    markers.markers[4] = 4'000;
    entry(kChops).chop_markers = markers;
  }

  // Sends `event` through the route dispatch on the current route, as the
  // main loop does once the global layer left it alone.
  KeyDisposition press(const KeyEvent& event) {
    // A copy, because handling the key can replace the current location while the route is still
    // in use.
    const Route route = state().location.current();
    return app::handlers::dispatch_route(state(), route, event);
  }
  // Keeps the mixer's selection, the route and the chop view flag in step. The route is replaced,
  // not navigated to, so the history stays as it was. chop_mode is only ever switched on here;
  // selecting the root view does not clear a pad's flag.
  void select(std::size_t pad, PadView view = PadView::Root) {
    state().services.mixer.selected_channel = pad;
    state().location.replace(Route::Pads{static_cast<std::uint8_t>(pad), view});
    state().ui.chop_view = view == PadView::Chop;
    if (view == PadView::Chop) state().ui.chop_mode[pad] = true;
  }
  const Route& route() { return state().location.current(); }
};

TEST_F(PadsKeys, WhichKeysAreTakenWithAndWithoutShift) {
  struct Case {
    std::string name;
    KeyEvent event;
    PadView view;
    bool consumed;
  };
  const KeyModifiers shift = KeyModifiers::Shift;
  // Shift is judged key by key: 'm' is taken with or without it, 's' only without, and a digit
  // with Shift is left alone in both views. Some keys depend on the view: 'g' is taken only in the
  // chop view, and so is 'C', with or without the Shift flag on a lowercase 'c'.
  const std::vector<Case> cases{
      {"m", ch(U'm'), PadView::Root, true},
      {"m with Shift still mutes", ch(U'm', shift), PadView::Root, true},
      {"M is another key", ch(U'M'), PadView::Root, false},
      {"s", ch(U's'), PadView::Root, true},
      {"s with Shift", ch(U's', shift), PadView::Root, false},
      {"S", ch(U'S'), PadView::Root, false},
      {"a digit with Shift", ch(U'1', shift), PadView::Root, false},
      {"a digit with Shift in the chop view", ch(U'1', shift), PadView::Chop, false},
      {"g on the root view", ch(U'g'), PadView::Root, false},
      {"g in the chop view", ch(U'g'), PadView::Chop, true},
      {"j", ch(U'j'), PadView::Root, true},
      {"r", ch(U'r'), PadView::Root, true},
      {"Space", ch(U' '), PadView::Root, true},
      {"Up to the scenes row", key(KeyCodeKind::Up), PadView::Root, true},
      {"Down to the loops row", key(KeyCodeKind::Down), PadView::Root, true},
      {"t", ch(U't'), PadView::Root, true},
      {"w opens the swap picker", ch(U'w'), PadView::Root, true},
      {"C in the chop view re-chops", ch(U'C'), PadView::Chop, true},
      {"Shift+c in the chop view re-chops", ch(U'c', shift), PadView::Chop, true},
      {"Shift+c on the root view", ch(U'c', shift), PadView::Root, false},
      {"C on the root view", ch(U'C'), PadView::Root, false},
      {"c on a sample without markers opens the trim view", ch(U'c'), PadView::Root, true},
      {"Tab", key(KeyCodeKind::Tab), PadView::Root, false},
      {"x", ch(U'x'), PadView::Root, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The chop view needs a sample with markers; the root rows use the plain one, which is what
    // sends 'c' to the trim view.
    assign(3, c.view == PadView::Chop ? kChops : kKick);
    // An earlier row may have moved to another screen, so the route is put back before each key.
    select(3, c.view);
    EXPECT_EQ(press(c.event).is_consumed(), c.consumed);
  }
}

// Digit 1 is pad 0 and digit 0 is pad 9, so the keys follow their order on the keyboard.
TEST_F(PadsKeys, DigitsPlayPadsWithZeroTheTenthAndAnEmptyPadAsksForASample) {
  assign(0, kKick);
  assign(9, kKick);
  playback.answer = transport_test::FakePlayback::Answer::Sounding;
  ASSERT_TRUE(press(ch(U'1')).is_consumed());
  ASSERT_TRUE(press(ch(U'0')).is_consumed());
  // The sum accepts a hit either as started or as waiting for its decode; the next check then
  // settles that both are waiting.
  ASSERT_EQ(player().pad_starts.size() + state().services.playback->pending_pad_plays().size(), 2u);
  EXPECT_THAT(state().services.playback->pending_pad_plays(), ::testing::SizeIs(2));  // neither decoded yet
  EXPECT_TRUE(state().services.playback->pending_pad_plays().contains(0));
  EXPECT_TRUE(state().services.playback->pending_pad_plays().contains(9));
  EXPECT_EQ(status(), "decoding pad…");

  (void)analytics.take();
  // The events of the first two hits were taken out above, so the empty list at the end speaks for
  // this key alone. Digit 5 is channel index 4, shown to the user as channel 5.
  ASSERT_TRUE(press(ch(U'5')).is_consumed());
  // The empty pad asks where its sound comes from; nothing is chosen yet.
  EXPECT_EQ(route(), Route::modal(app::ModalRoute::SourceSelection));
  ASSERT_TRUE(state().ui.source_selection);
  EXPECT_EQ(state().ui.source_selection->channel, 4);
  EXPECT_FALSE(state().ui.remote_load_channel);
  EXPECT_EQ(status(), "Select source for channel 5");
  EXPECT_TRUE(analytics.take_tracks().empty());
}

TEST_F(PadsKeys, EnterOpensTheSourcesOnAnEmptyPadAndTheChannelEditorOnAFullOne) {
  select(6);
  ASSERT_TRUE(press(key(KeyCodeKind::Enter)).is_consumed());
  EXPECT_EQ(route(), Route::modal(app::ModalRoute::SourceSelection));
  ASSERT_TRUE(state().ui.source_selection);
  EXPECT_EQ(state().ui.source_selection->channel, 6);
  // Going back from the list returns to the pads screen it opened over.
  ASSERT_FALSE(state().location.history().empty());
  // The pads route must be the newest history entry, otherwise going back would land elsewhere.
  EXPECT_EQ(state().location.history().back(), Route(Route::Pads{6, PadView::Root}));

  // Starts over with a new location, which removes both the open dialog and its history.
  state().location = app::Location{};
  assign(6, kKick);
  select(6);
  ASSERT_TRUE(press(key(KeyCodeKind::Enter)).is_consumed());
  EXPECT_EQ(route(), Route(Route::Channel{6}));
  ASSERT_TRUE(state().ui.channel_detail);
}

// The recording takes precedence over Enter's usual work: pad 0 has a sample, yet the channel
// editor does not open and the route stays on the pads.
TEST_F(PadsKeys, EnterWhileALoopRecordsCommitsTheTake) {
  ASSERT_TRUE(manager().arm(1));
  manager().start_armed_recording(1);
  assign(0, kKick);
  ASSERT_TRUE(press(ch(U'1')).is_consumed());  // one hit in the take
  ASSERT_TRUE(press(key(KeyCodeKind::Enter)).is_consumed());
  // A committed take goes straight on to play, reported as "loop 2" for slot 1.
  EXPECT_TRUE(slot_state(1).is<LoopState::Playing>());
  EXPECT_EQ(status(), "loop 2: playing");
  ASSERT_TRUE(state().ui.notification);
  EXPECT_EQ(state().ui.notification->text, "Playback resumed");
  EXPECT_EQ(route(), Route(Route::Pads{0, PadView::Root}));
}

// Moving left from pad 0 gives 9 and moving right from 9 gives 0. The new pad shows its chop view
// only if its chop mode is on and its sample has markers.
TEST_F(PadsKeys, LeftAndRightWrapAndKeepTheChopViewOnlyWhereMarkersAre) {
  assign(0, kChops);
  assign(9, kChops);
  assign(1, kKick);
  state().ui.chop_mode[9] = true;
  state().ui.chop_mode[1] = true;  // chop mode left on, but the markers are gone
  select(0, PadView::Chop);
  state().ui.playing_chop = 4;

  ASSERT_TRUE(press(key(KeyCodeKind::Left)).is_consumed());
  EXPECT_EQ(state().services.mixer.selected_channel, 9u);
  EXPECT_EQ(route(), Route(Route::Pads{9, PadView::Chop}));
  // The remembered chop belonged to the pad just left, so it is forgotten on the move.
  EXPECT_FALSE(state().ui.playing_chop);
  EXPECT_TRUE(state().ui.chop_view);

  ASSERT_TRUE(press(key(KeyCodeKind::Right)).is_consumed());  // 9 wraps to 0, in chop mode
  ASSERT_TRUE(press(key(KeyCodeKind::Right)).is_consumed());  // pad 1 has no markers
  EXPECT_EQ(route(), Route(Route::Pads{1, PadView::Root}));
  // The stale flag is cleared on arrival, not merely ignored, so it cannot bring the chop view
  // back later.
  EXPECT_FALSE(state().ui.chop_mode[1]);
  EXPECT_FALSE(state().ui.chop_view);
  EXPECT_TRUE(state().location.history().empty());  // replace, never navigate
}

// From the plain pads row onto a pad in chop mode: the chop row is what is
// drawn, and the digits play its chops.
TEST_F(PadsKeys, MovingFromTheRootViewOntoAPadInChopModeShowsItsChopView) {
  assign(0, kChops);
  select(0, PadView::Chop);
  ASSERT_TRUE(press(key(KeyCodeKind::Left)).is_consumed());  // pad 9 is empty: the root view
  EXPECT_EQ(route(), Route(Route::Pads{9, PadView::Root}));
  EXPECT_FALSE(state().ui.chop_view);

  ASSERT_TRUE(press(key(KeyCodeKind::Right)).is_consumed());
  EXPECT_EQ(route(), Route(Route::Pads{0, PadView::Chop}));
  EXPECT_TRUE(state().ui.chop_view);
  // In the chop view 4 means marker 4; on the root view the same key would be pad 3, which is
  // empty here.
  ASSERT_TRUE(press(ch(U'4')).is_consumed());
  EXPECT_EQ(state().ui.playing_chop, std::optional<std::size_t>(4));
}

TEST_F(PadsKeys, MuteAndSoloReachThePlayerAtOnceAndAreReported) {
  select(2);
  ASSERT_TRUE(press(ch(U'm', KeyModifiers::Shift)).is_consumed());
  EXPECT_TRUE(state().services.mixer.mutes[2]);
  EXPECT_TRUE(player().pad_muted[2]);
  EXPECT_TRUE(state().ui.unsaved_changes);

  select(5);
  ASSERT_TRUE(press(ch(U's')).is_consumed());
  // pad_muted holds the combined result of mute and solo: with pad 5 soloed each other pad is
  // silent, so index 5 is the only false entry.
  const std::vector<bool> muted(player().pad_muted.begin(), player().pad_muted.end());
  EXPECT_EQ(muted, (std::vector<bool>{true, true, true, true, true, false, true, true, true, true}));

  // Lifting the solo falls back to the individual mutes: pad 2 is still muted from before and pad
  // 0 sounds again.
  ASSERT_TRUE(press(ch(U's')).is_consumed());
  ASSERT_TRUE(press(ch(U'm')).is_consumed());  // pad 5 muted
  EXPECT_TRUE(player().pad_muted[2]);
  EXPECT_TRUE(player().pad_muted[5]);
  EXPECT_FALSE(player().pad_muted[0]);

  std::vector<std::string> described;
  for (const analytics::event::AnalyticsEvent& event : analytics.take_tracks()) {
    const analytics::event::Properties& p = event.properties();
    // Each event has either a "muted" or a "soloed" property, and the one present decides which is
    // read; at() would throw on the absent one.
    const std::string flag = p.contains("muted") ? "muted=" + p.at("muted").dump() : "soloed=" + p.at("soloed").dump();
    described.push_back(event.name() + " channel=" + p.at("channel").dump() + " " + flag);
  }
  // The order is that of the key presses, and the channel is the index from 0, unlike the status
  // texts.
  EXPECT_THAT(described, ::testing::ElementsAre(
                             "channel_mute_toggled channel=2 muted=true", "channel_solo_toggled channel=5 soloed=true",
                             "channel_solo_toggled channel=5 soloed=false", "channel_mute_toggled channel=5 muted=true"));
}

// Walks one pad through the whole cycle, from root view to chop view and back, so each step relies
// on the state left by the one before.
TEST_F(PadsKeys, TheChopViewTogglesWithCPlaysMarkerDigitsAndTogglesTheGate) {
  assign(4, kChops);
  select(4);
  ASSERT_TRUE(press(ch(U'c')).is_consumed());
  EXPECT_EQ(route(), Route(Route::Pads{4, PadView::Chop}));
  EXPECT_EQ(status(), "chop mode: ON");
  EXPECT_TRUE(state().ui.chop_mode[4]);
  EXPECT_TRUE(state().ui.chop_view);

  ASSERT_TRUE(press(ch(U'0')).is_consumed());  // marker 0, not pad 9
  EXPECT_EQ(state().ui.playing_chop, std::optional<std::size_t>(0));
  ASSERT_TRUE(press(ch(U'4')).is_consumed());
  EXPECT_EQ(state().ui.playing_chop, std::optional<std::size_t>(4));
  // Index 7 has no marker, so only the status changes.
  ASSERT_TRUE(press(ch(U'7')).is_consumed());
  EXPECT_EQ(status(), "chop 7 not set");

  ASSERT_TRUE(press(ch(U'g')).is_consumed());
  EXPECT_EQ(status(), "chop gate: ON");
  // The gate is stored with the sample's path and not with the pad.
  EXPECT_EQ(state().services.sample_types.get_chop_gate(kChops), std::optional<bool>(true));
  ASSERT_TRUE(press(ch(U'g')).is_consumed());
  EXPECT_EQ(status(), "chop gate: OFF");

  ASSERT_TRUE(press(ch(U'c')).is_consumed());
  EXPECT_EQ(route(), Route(Route::Pads{4, PadView::Root}));
  EXPECT_EQ(status(), "chop mode: OFF");
  EXPECT_FALSE(state().ui.chop_mode[4]);
}

// One key with three meanings, tried in turn; each part has to leave the pads screen current for
// the next one.
TEST_F(PadsKeys, EscClosesTheChopViewOrReturnsToTheChannelOrEndsATake) {
  assign(4, kChops);
  select(4, PadView::Chop);
  // 0 is a real chop index, so the check below must find the optional empty, not merely zero.
  state().ui.playing_chop = 0;
  ASSERT_TRUE(press(key(KeyCodeKind::Esc)).is_consumed());
  EXPECT_EQ(route(), Route(Route::Pads{4, PadView::Root}));
  EXPECT_FALSE(state().ui.chop_view);
  EXPECT_FALSE(state().ui.chop_mode[4]);
  EXPECT_FALSE(state().ui.playing_chop);
  EXPECT_EQ(status(), "chop mode: OFF");

  // With a channel to return to, Esc goes to that channel and uses up the value, so a second Esc
  // would not go there again.
  state().ui.channel_return = 7;
  ASSERT_TRUE(press(key(KeyCodeKind::Esc)).is_consumed());
  EXPECT_EQ(route(), Route(Route::Channel{7}));
  EXPECT_FALSE(state().ui.channel_return);
  ASSERT_TRUE(state().ui.channel_detail);
  // Back from the channel editor to the pads, or the next Esc would be handled by another screen.
  state().location.back();

  ASSERT_TRUE(manager().arm(3));
  manager().start_armed_recording(3);
  ASSERT_TRUE(press(key(KeyCodeKind::Esc)).is_consumed());  // an empty take is dropped
  // Either state is accepted after the drop, so the test only requires that the slot no longer
  // records; the status is likewise checked only up to the loop's number.
  EXPECT_TRUE(slot_state(3).is<LoopState::Empty>() || slot_state(3).is<LoopState::Armed>());
  EXPECT_THAT(status(), ::testing::StartsWith("loop 4: "));
}

TEST_F(PadsKeys, BackspaceAsksToResetAPadWithASampleOnly) {
  select(8);
  // On an empty pad the key is still consumed but opens nothing, so it does not fall through to
  // another layer.
  ASSERT_TRUE(press(key(KeyCodeKind::Backspace)).is_consumed());
  EXPECT_FALSE(state().ui.confirm_modal);
  EXPECT_EQ(route(), Route(Route::Pads{8, PadView::Root}));

  assign(8, kKick);
  // Delete leads to the same question as Backspace.
  ASSERT_TRUE(press(key(KeyCodeKind::Delete)).is_consumed());
  EXPECT_EQ(route(), Route::modal(app::ModalRoute::Confirm));
  ASSERT_TRUE(state().ui.confirm_modal);
  EXPECT_EQ(state().ui.confirm_modal->title, "Reset Channel");
  EXPECT_EQ(state().ui.confirm_modal->message, "Reset channel 9 to defaults?");
  EXPECT_FALSE(state().ui.confirm_modal->confirm_selected);
  // The pending action keeps the index 8, while the message names the channel as 9.
  EXPECT_EQ(state().ui.pending_action, app::PendingAction(app::PendingAction::ResetChannel{8}));
}

TEST_F(PadsKeys, PadJumpAndCancelArm) {
  ASSERT_TRUE(press(ch(U'j')).is_consumed());
  EXPECT_EQ(status(), "Pad jump: ON");
  ASSERT_TRUE(press(ch(U'j')).is_consumed());
  EXPECT_EQ(status(), "Pad jump: OFF");

  // The key acts on the selected loop, so the selection has to match the armed slot. Slot 9 is
  // shown as "loop 0".
  state().ui.selected_loop = 9;
  ASSERT_TRUE(manager().arm(9));
  ASSERT_TRUE(press(ch(U'r')).is_consumed());
  EXPECT_TRUE(slot_state(9).is<LoopState::Empty>());
  EXPECT_EQ(status(), "loop 0: cancelled");
}

// The chop view is left first, whether or not the trim view can then be opened.
TEST_F(PadsKeys, RechopLeavesTheChopViewForTheTrimViewOnceDecoded) {
  assign(4, kChops);
  select(4, PadView::Chop);
  EXPECT_TRUE(app::handlers::pads::rechop(state()).is_consumed());
  EXPECT_EQ(route(), Route(Route::Pads{4, PadView::Root}));
  EXPECT_EQ(status(), "File not found: chopped.wav");  // nor on disk, so no decode will come
  // No return pad is remembered after a failed attempt, since there is no trim view to come back
  // from.
  EXPECT_FALSE(state().ui.chop_return_pad);

  state().services.playback->insert_decoded(kChops, playback_test::synthetic_audio(kChops));
  // Selected again because the failed attempt already switched to the root view.
  select(4, PadView::Chop);
  EXPECT_TRUE(app::handlers::pads::rechop(state()).is_consumed());
  EXPECT_EQ(route(), Route(Route::Trim{kChops}));
  EXPECT_EQ(state().ui.chop_return_pad, std::optional<std::size_t>(4));
  EXPECT_FALSE(state().ui.chop_mode[4]);
  state().location.back();
  // Going back finds the root view because the chop route was replaced before the move to the trim
  // view.
  EXPECT_EQ(route(), Route(Route::Pads{4, PadView::Root}));
}

}  // namespace
