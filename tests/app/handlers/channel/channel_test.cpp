// The channel editor's keys: the key map as one table, the row stepping past
// hidden rows, and the route handler's steps after an action (name editing,
// channel switch, chop route, clear dialog, browser hand-off, chop digits).
#include "app/handlers/channel/channel.hpp"

#include <gtest/gtest.h>

#include "app/handlers/dispatch.hpp"
#include "analytics/service/service.hpp"
#include "app/playback_rig.hpp"
#include "app/state.hpp"
#include "support/analytics_recorder.hpp"
#include "support/app_state_fixture.hpp"

namespace {

// Events are sent at once only for a signed-in user.
struct SignedInAnalytics : test_support::AnalyticsRecorder {
  // Signing in comes first and take() last, so anything recorded during the sign-in is dropped and
  // a test's list holds just what happens afterwards.
  SignedInAnalytics() {
    analytics::service::identify("user-1", "user@example.com");
    take();
  }
};

namespace act = app::modals::channel_detail::action;
using app::Route;
using app::handlers::channel::KeyFlags;
using app::handlers::channel::map_key;
using app::handlers::channel::step_selection;
using app::modals::channel_detail::ChannelDetailAction;
using app::modals::channel_detail::ChannelFacts;
using C = mixer::ChannelDetailControl;
using term::KeyCode;
using term::KeyCodeKind;
using term::KeyEvent;
using term::KeyModifiers;

// With no modifiers by default, shifted characters such as '_' and 'R' arrive here as plain
// characters; the table thus checks that the key map goes by the character and needs no Shift flag
// for them.
KeyEvent chr(char32_t c, KeyModifiers m = KeyModifiers::None) { return {KeyCode::character(c), m}; }
KeyEvent key(KeyCodeKind kind, KeyModifiers m = KeyModifiers::None) { return {KeyCode::of(kind), m}; }

// Channel 2 is the default because the table passes Route::Channel{2, false} and expects
// ChooseSample{2}, so editor, route and action have to name the same channel.
mixer::ChannelDetailState editor(C selected, bool editing = false, std::size_t channel = 2) {
  return mixer::ChannelDetailState{.channel = channel, .selected = selected, .editing_name = editing};
}

TEST(AppHandlersChannelKeyMap, Table) {
  // An editor of nullopt stands for a closed editor, for which even Esc maps to no action.
  struct Case {
    const char* name;
    KeyEvent key;
    std::optional<mixer::ChannelDetailState> editor;
    KeyFlags flags;
    ChannelDetailAction expected;
  };
  // These flags hold no sample, which is why Enter on File turns into ChooseSample here and into
  // ShowSampleFile with with_sample.
  const KeyFlags none{};
  const KeyFlags with_sample{.chop_mode = false, .pad_jump = false, .sample = "/s/a.wav"};
  const KeyFlags chop{.chop_mode = true, .pad_jump = false, .sample = std::nullopt};
  const KeyFlags jump{.chop_mode = false, .pad_jump = true, .sample = std::nullopt};
  // Name editing has to win over the other meanings of a key: '7' with the chop flags set gives
  // NameType, not PlayChop{7}. Outside editing the two digit schemes differ. A chop digit is its
  // own index, so '0' is chop 0 and '9' is chop 9, while pad digits follow the keyboard row, so
  // '1' is pad 0, '4' is pad 3 and '0' is pad 9.
  const Case cases[] = {
      {"closed editor", key(KeyCodeKind::Esc), std::nullopt, none, act::None{}},
      {"editing: Enter ends", key(KeyCodeKind::Enter), editor(C::Name, true), none, act::NameEditDone{}},
      {"editing: Up ends", key(KeyCodeKind::Up), editor(C::Name, true), none, act::NameEditDone{}},
      {"editing: Esc ends", key(KeyCodeKind::Esc), editor(C::Name, true), none, act::NameEditDone{}},
      {"editing: Backspace", key(KeyCodeKind::Backspace), editor(C::Name, true), none, act::NameBackspace{}},
      {"editing: digit types", chr('7'), editor(C::Name, true), chop, act::NameType{U'7'}},
      {"editing: other keys", key(KeyCodeKind::Tab), editor(C::Name, true), none, act::None{}},
      {"Esc closes", key(KeyCodeKind::Esc), editor(C::Gain), none, act::Close{}},
      {"Enter on File with a sample", key(KeyCodeKind::Enter), editor(C::File), with_sample,
       act::ShowSampleFile{"/s/a.wav"}},
      {"Enter on File without one", key(KeyCodeKind::Enter), editor(C::File), none, act::ChooseSample{2}},
      {"Enter on Name", key(KeyCodeKind::Enter), editor(C::Name), none, act::StartNameEdit{}},
      {"Enter elsewhere closes", key(KeyCodeKind::Enter), editor(C::Pan), none, act::Close{}},
      {"Up moves without an action", key(KeyCodeKind::Up), editor(C::Pan), none, act::None{}},
      {"Left on Type cycles", key(KeyCodeKind::Left), editor(C::Type), none, act::Cycle{C::Type, -1}},
      {"+ on Loop End cycles", chr('+'), editor(C::LoopEnd), none, act::Cycle{C::LoopEnd, +1}},
      {"Left on Color adjusts", key(KeyCodeKind::Left), editor(C::Color), none, act::Adjust{C::Color, -1}},
      {"_ adjusts down", chr('_'), editor(C::Gain), none, act::Adjust{C::Gain, -1}},
      {"= adjusts up", chr('='), editor(C::Stems), none, act::Adjust{C::Stems, +1}},
      {"Right on File does nothing", key(KeyCodeKind::Right), editor(C::File), none, act::None{}},
      {"r resets", chr('r'), editor(C::Lpf), none, act::Reset{C::Lpf}},
      {"R resets", chr('R'), editor(C::Color), none, act::Reset{C::Color}},
      {"r on Name does nothing", chr('r'), editor(C::Name), none, act::None{}},
      {"Tab forward", key(KeyCodeKind::Tab), editor(C::Pan), none, act::SwitchChannel{true}},
      {"Shift+Tab backward", key(KeyCodeKind::Tab, KeyModifiers::Shift), editor(C::Pan), none, act::SwitchChannel{false}},
      {"BackTab backward", key(KeyCodeKind::BackTab), editor(C::Pan), none, act::SwitchChannel{false}},
      {"Space plays the transport", chr(' '), editor(C::Pan), none, act::ToggleTransport{}},
      {"c toggles chop mode", chr('c'), editor(C::Pan), none, act::ToggleChopMode{}},
      {"Ctrl+c does not", chr('c', KeyModifiers::Control), editor(C::Pan), none, act::None{}},
      {"Backspace clears", key(KeyCodeKind::Backspace), editor(C::Pan), none, act::ClearChannel{}},
      {"Delete clears", key(KeyCodeKind::Delete), editor(C::Pan), none, act::ClearChannel{}},
      {"0 in chop mode", chr('0'), editor(C::Pan), chop, act::PlayChop{0}},
      {"9 in chop mode", chr('9'), editor(C::Pan), chop, act::PlayChop{9}},
      {"1 plays pad 0", chr('1'), editor(C::Pan), none, act::PlayPad{0}},
      {"0 plays pad 9", chr('0'), editor(C::Pan), none, act::PlayPad{9}},
      {"pad jump follows", chr('4'), editor(C::Pan), jump, act::PlayPadAndFollow{3}},
      {"anything else", chr('x'), editor(C::Pan), none, act::None{}},
  };
  // The comparison covers the action's payload as well as its kind, so a wrong row, direction or
  // pad index fails too.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The route passed in has chop off even for the chop rows, so PlayChop there comes from the
    // flags and not from the route.
    EXPECT_EQ(map_key(c.key, c.editor, Route::Channel{2, false}, c.flags), c.expected);
  }
}

// Which rows are shown depends on the facts: Type and Loop need a file, Loop End needs a loop,
// Sync shows on a loop, and Amount and Release need ducking. A step goes on in its direction,
// round the end of the list if need be, until it meets a shown row.
TEST(AppHandlersChannelKeyMap, SteppingSkipsHiddenRows) {
  struct Case {
    const char* name;
    C from;
    bool down;
    ChannelFacts facts;
    C expected;
  };
  const ChannelFacts looping{.has_file = true, .looping = true, .ducking = false};
  const ChannelFacts one_shot{.has_file = true, .looping = false, .ducking = false};
  // Without a file the whole sample block is hidden, so a step down from Color passes Type, Loop
  // and Loop End and stops at Gain.
  const ChannelFacts empty{};
  const ChannelFacts ducked{.has_file = true, .looping = false, .ducking = true};
  // The wrap and the skip can fall in one step: Up from File goes round to Sync at the end of the
  // list, finds it hidden on a one-shot and moves on to Release. The last row starts on Amount
  // while it is hidden, as can happen when the facts change under the selection, and must still
  // reach a shown row.
  const Case cases[] = {
      {"Loop End to Gain on a loop", C::LoopEnd, true, looping, C::Gain},
      {"Loop skips Loop End on a one-shot", C::Loop, true, one_shot, C::Gain},
      {"Color skips the sample rows of an empty pad", C::Color, true, empty, C::Gain},
      {"Source to Sync without ducking", C::Source, true, looping, C::Sync},
      {"Source wraps to File", C::Source, true, one_shot, C::File},
      {"Source to Amount with ducking", C::Source, true, ducked, C::Amount},
      {"Up from File wraps past hidden Sync", C::File, false, ducked, C::Release},
      {"Up from Gain on an empty pad", C::Gain, false, empty, C::Color},
      {"Up from Gain on a loop", C::Gain, false, looping, C::LoopEnd},
      {"from a hidden row", C::Amount, true, one_shot, C::File},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(step_selection(c.from, c.down, c.facts), c.expected);
  }
}

// Runs keys through dispatch_route on a whole app state, so these tests see the route, the UI
// state and the mixer after the key map's action has been carried out.
class ChannelKeys : public ::testing::Test {
 protected:
  // The fixture's options come from the rig, so rig_ has to be declared before fixture_: members
  // are built in the order of declaration, whatever the order in this list.
  ChannelKeys() : fixture_(rig_.fixture_options()) {
    // With the tool marked absent, a change on the Stems row leads to the install dialog whatever
    // the machine running the tests has installed.
    state().services.playback->stems().set_tool_available(false);
    // Pad 0 gets a path with no file behind it and the other pads stay empty, which the tests on
    // pads 5 and 9 count on.
    load(0, "/s/kick.wav", "Kick");
  }
  app::AppState& state() { return fixture_.state(); }
  // Writes the pad's fields directly, without an assignment step. The pad's name is separate from
  // mixer.names, so a test that needs a channel name sets that itself.
  void load(std::size_t pad, const std::filesystem::path& path, std::string name) {
    state().services.drum_pads.pad(pad).path = path;
    state().services.drum_pads.pad(pad).name = std::move(name);
  }
  // Three places have to agree on the channel: the mixer's selection, the editor state and the
  // route. Setting one alone would give a state in which the handler's steps can't be judged. A
  // newly opened editor stands on the File row.
  void open(std::size_t channel) {
    state().services.mixer.selected_channel = channel;
    state().ui.channel_detail = mixer::ChannelDetailState::open(channel);
    state().location.navigate(Route::Channel{static_cast<std::uint8_t>(channel), false});
  }
  void press(const KeyEvent& k) {
    // A copy, because the handler may navigate while it runs, and the route it was given must not
    // change under it.
    const Route route = state().location.current();
    // A failed ASSERT returns from this helper alone; the calling test goes on with its next line.
    ASSERT_TRUE(app::handlers::dispatch_route(state(), route, k).is_consumed());
  }
  // Sends one key per byte, so it suits ASCII text; a letter such as ö has to go through chr as
  // one code point. The cast keeps a negative char from turning into a huge code point.
  void type(std::string_view text) {
    for (char c : text) press(chr(static_cast<unsigned char>(c)));
  }
  // Reads through the optional, so the editor must be open when this is called.
  C selected() const { return fixture_.state().ui.channel_detail->selected; }

  app_test::PlaybackRig rig_;
  test_support::AppStateFixture fixture_;
};

TEST_F(ChannelKeys, DownAndUpVisitTheShownRows) {
  open(0);
  std::vector<C> seen;
  // Pad 0 holds a one-shot without ducking, which leaves 15 rows shown. Fifteen steps from File
  // are therefore one full circle: Loop End, Sync and the ducking rows are passed over and the
  // last step wraps to File.
  for (int i = 0; i < 15; ++i) {
    press(key(KeyCodeKind::Down));
    seen.push_back(selected());
  }
  EXPECT_EQ(seen, (std::vector<C>{C::Name, C::Color, C::Type, C::Loop, C::Gain, C::Pan, C::Width, C::Stems, C::Pitch,
                                  C::Sat, C::Lpf, C::Hpf, C::Reverb, C::Source, C::File}));
  // Up from File wraps the other way, to the last shown row.
  press(key(KeyCodeKind::Up));
  EXPECT_EQ(selected(), C::Source);
}

TEST_F(ChannelKeys, NameEditingTypesAndEndsWithoutClosing) {
  state().services.mixer.names[0] = "Kick";
  open(0);
  // One step down from File reaches Name, where Enter starts the editing.
  press(key(KeyCodeKind::Down));
  press(key(KeyCodeKind::Enter));
  ASSERT_TRUE(state().ui.channel_detail->editing_name);
  // Four presses remove the four letters of "Kick". An emptied name becomes no name at all rather
  // than an empty string.
  for (int i = 0; i < 4; ++i) press(key(KeyCodeKind::Backspace));
  EXPECT_FALSE(state().services.mixer.names[0].has_value());
  type("K");
  press(chr(U'ö'));
  press(chr(U'\x07'));   // a control character never enters the name
  // Code 0x85 lies above ASCII but is a control character as well, so a check for codes below 0x20
  // would not be enough.
  press(chr(U'\x85'));
  EXPECT_EQ(state().services.mixer.names[0], "Kö");
  press(key(KeyCodeKind::Backspace));  // one code point, not one byte
  EXPECT_EQ(state().services.mixer.names[0], "K");
  // The first Esc ends the editing and leaves the editor open; the second closes the editor and
  // returns to the route beneath it.
  press(key(KeyCodeKind::Esc));
  ASSERT_TRUE(state().ui.channel_detail.has_value());
  EXPECT_FALSE(state().ui.channel_detail->editing_name);
  press(key(KeyCodeKind::Esc));
  EXPECT_FALSE(state().ui.channel_detail.has_value());
  EXPECT_EQ(state().location.current().path(), "/pads/0");
}

TEST_F(ChannelKeys, TabSwitchesChannelAndKeepsTheRow) {
  open(0);
  state().ui.channel_detail->selected = C::Type;
  // Backward from channel 0 wraps to 9, and Tab from 9 wraps to 0. The editor, the mixer's
  // selection and the route all move together.
  press(key(KeyCodeKind::BackTab));
  EXPECT_EQ(state().ui.channel_detail->channel, 9u);
  EXPECT_EQ(state().services.mixer.selected_channel, 9u);
  EXPECT_EQ(selected(), C::Type);  // hidden on the empty pad 9, still selected
  EXPECT_EQ(state().location.current().path(), "/channel/9");
  press(key(KeyCodeKind::Tab));
  EXPECT_EQ(state().location.current().path(), "/channel/0");
}

TEST_F(ChannelKeys, ChopModeFollowsTheRouteAndDigitsPlayChops) {
  SignedInAnalytics analytics;
  open(0);
  // Drops what opening the editor may have recorded, so the list below shows the events of the 'c'
  // key alone.
  analytics.take();
  press(chr('c'));
  EXPECT_TRUE(state().ui.chop_view);
  EXPECT_TRUE(state().ui.chop_mode[0]);
  EXPECT_EQ(state().ui.status, "chop mode");
  EXPECT_EQ(state().location.current().path(), "/channel/0/chop");
  EXPECT_EQ(analytics.track_names(), std::vector<std::string>{"chop_mode_toggle"});
  // Set by hand as if chop 3 were sounding: leaving chop mode has to clear it, along with the
  // status text and the route's chop part.
  state().ui.playing_chop = 3;
  press(chr('c'));
  EXPECT_EQ(state().location.current().path(), "/channel/0");
  EXPECT_EQ(state().ui.status, "");
  EXPECT_FALSE(state().ui.playing_chop.has_value());
}

TEST_F(ChannelKeys, ChopDigitWhileTypingANameIsALetter) {
  open(0);
  state().ui.chop_view = true;
  // Replaces the entry instead of adding one, so the route says chop while the editor and the chop
  // flag say the same.
  state().location.replace(Route::Channel{0, true});
  state().ui.channel_detail->selected = C::Name;
  state().ui.channel_detail->editing_name = true;
  press(chr('7'));
  // The result is "7" and not "Kick7": the pad's own name is not taken as the start of the channel
  // name.
  EXPECT_EQ(state().services.mixer.names[0], "7");
}

TEST_F(ChannelKeys, DeleteAsksBeforeClearing) {
  open(0);
  press(key(KeyCodeKind::Delete));
  // The key only asks. Clearing waits in pending_action with the zero-based channel 0, while the
  // text counts from one and says Track 1. The dialog starts on Keep, and the editor stays open
  // beneath it.
  ASSERT_TRUE(state().ui.confirm_modal.has_value());
  const app::ConfirmModal& modal = *state().ui.confirm_modal;
  EXPECT_EQ(modal.title, "Clear Track");
  EXPECT_EQ(modal.message, "This will remove the sample and reset all settings for Track 1. This cannot be undone.");
  EXPECT_EQ(modal.confirm_label, "Clear Track");
  EXPECT_EQ(modal.cancel_label, "Keep");
  EXPECT_FALSE(modal.confirm_selected);
  EXPECT_EQ(state().ui.pending_action, app::PendingAction(app::PendingAction::ResetChannel{0}));
  EXPECT_EQ(state().location.current().path(), "/confirm");
  EXPECT_TRUE(state().ui.channel_detail.has_value());
}

TEST_F(ChannelKeys, FileRowHandsTheChannelToTheBrowser) {
  open(5);  // empty pad
  // An empty pad leads to the browser with two notes left in the UI state: the channel that waits
  // for the sample and the channel to return to. The status counts from one, so index 5 reads as
  // channel 6.
  press(key(KeyCodeKind::Enter));
  EXPECT_FALSE(state().ui.channel_detail.has_value());
  EXPECT_EQ(state().ui.channel_return, 5u);
  EXPECT_EQ(state().ui.remote_load_channel, 5u);
  EXPECT_EQ(state().ui.status, "Select sample for channel 6");
  EXPECT_EQ(state().location.current().path(), "/pads/5/browser");

  // The editor is opened over a loop slot this time, so the details pane has to appear under
  // /loops/2 and not under the pads.
  state().location.navigate(Route::Loops{2, app::SlotView::Root});
  state().ui.selected_loop = 2;
  open(0);
  press(key(KeyCodeKind::Enter));  // a sample that is not on disk: the browser stays
  EXPECT_EQ(state().location.current().path(), "/loops/2/details");
  EXPECT_EQ(state().ui.channel_return, 0u);
}

TEST_F(ChannelKeys, StemsWithoutTheToolOfferTheInstallAndKeepTheSelection) {
  open(0);
  state().ui.channel_detail->selected = C::Stems;
  press(key(KeyCodeKind::Right));
  // The stem stays at All because the change is refused before it reaches the mixer; the last
  // check tells this way into the dialog from the one through the settings.
  EXPECT_EQ(state().services.mixer.channels[0].stem, audio::stems::StemType::All);
  EXPECT_EQ(state().location.current().path(), "/demucs-install");
  EXPECT_TRUE(state().ui.demucs_install_open);
  EXPECT_FALSE(state().ui.demucs_install_from_settings);
}

TEST_F(ChannelKeys, DigitsPlayPadsAndPadJumpFollows) {
  open(0);
  press(chr('1'));
  EXPECT_TRUE(state().services.drum_pads.pad(0).last_trigger.has_value());
  state().ui.pad_jump = true;
  // With pad jump on, '0' stands for pad 9, and the editor follows there although that pad is
  // empty.
  press(chr('0'));
  EXPECT_EQ(state().ui.channel_detail->channel, 9u);
}

}  // namespace
