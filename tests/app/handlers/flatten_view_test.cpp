// The flatten view's keys, and the rows of the pads, browser and details
// keys that open the trim view, against the playback service on the
// recording fake player, the real sample-type manager and stars, a
// temporary home and analytics recorded.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/handlers/browser.hpp"
#include "app/handlers/dispatch.hpp"
#include "app/handlers/global.hpp"
#include "app/handlers/pad_fixture.hpp"
#include "app/handlers/pads.hpp"
#include "app/handlers/util.hpp"
#include "playback/fakes.hpp"
#include "stars/store.hpp"
#include "support/temp_home.hpp"

namespace {

namespace stdfs = std::filesystem;
using app::PadView;
using app::Route;
using app::handlers::KeyDisposition;
using term::KeyCode;
using term::KeyCodeKind;
using term::KeyEvent;
using term::KeyModifiers;
using Disposition = KeyDisposition::Kind;

KeyEvent ch(char32_t c, KeyModifiers modifiers = KeyModifiers::None) { return {KeyCode::character(c), modifiers}; }
KeyEvent key(KeyCodeKind kind) { return {KeyCode::of(kind)}; }

class FlattenView : public pads_test::PadFixture {
 protected:
  FlattenView() {
    // The base fixture is complete by now. Each test starts with its own store, which the
    // empty-list test expects to hold no stars.
    state().services.stars = stars::store::StarStore::load();
    kit_ = fixture.browser_folder() / "kit";
    stdfs::create_directories(kit_);
    // Four bytes are enough for the files to exist but not to decode, so a test that needs audio
    // inserts it by hand.
    for (const char* name : {"a.wav", "b.wav", "c.wav"}) test_support::write_file(kit_ / name, "RIFF");
    show({"a.wav", "b.wav", "c.wav"}, 1);
  }

  // Flatten mode over the kit with these files listed, `selected` chosen,
  // shown on "/flatten" above "/pads/0".
  void show(const std::vector<std::string>& names, std::size_t selected) {
    app::FlattenState list;
    list.root = kit_;
    // Entries are given as a path, a shown name and a kind; no folder is read, so the list can
    // hold names in whatever order a test wants.
    for (const std::string& name : names) list.entries.push_back({kit_ / name, name, fs::EntryKind::Audio});
    list.selected = selected;
    state().ui.flatten = std::move(list);
    // A new location drops the history of an earlier row, which leaves one entry beneath the flat
    // list for Esc to return to.
    state().location = app::Location{};
    state().location.navigate(Route::Flatten{});
  }
  stdfs::path file(std::string_view name) const { return kit_ / name; }
  Disposition press(const KeyEvent& event) {
    // Calls the flatten handler directly, past dispatch and the global keys, so NotConsumed shows
    // what this layer itself leaves alone.
    return app::handlers::browser::flatten(event, state()).kind();
  }
  // A reference to the live route: each call after a press sees where that press has led.
  const Route& route() { return state().location.current(); }
  std::size_t selected() { return state().ui.flatten->selected; }

  stdfs::path kit_;
};

TEST_F(FlattenView, MovesClampAndAlwaysRunTheSelectionStep) {
  struct Case {
    std::string name;
    KeyEvent event;
    std::size_t from;
    std::size_t to;
  };
  // The list has three entries, so the valid indexes are 0 to 2; a page step is longer than that
  // and stops at the nearest end.
  const std::vector<Case> cases{
      {"Up", key(KeyCodeKind::Up), 1, 0},
      {"Up at the top stays", key(KeyCodeKind::Up), 0, 0},
      {"Down", key(KeyCodeKind::Down), 1, 2},
      {"Down at the bottom stays", key(KeyCodeKind::Down), 2, 2},
      {"PageUp stops at 0", key(KeyCodeKind::PageUp), 2, 0},
      {"PageDown stops at the last", key(KeyCodeKind::PageDown), 0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared before each press, so that even a move that stays in place has to fill it again.
    // That is how the two rows at the ends prove that the selection step ran.
    state().ui.selected_path.reset();
    state().ui.flatten->selected = c.from;
    EXPECT_EQ(press(c.event), Disposition::Consumed);
    EXPECT_EQ(selected(), c.to);
    // The target index gives the file's letter: 2 makes 'a' + 2, that is "c.wav".
    EXPECT_EQ(state().ui.selected_path, file(std::string(1, char('a' + c.to)) + ".wav"))
        << "the selection step ran";
  }
  // Autoplay on: the new selection is auditioned as a preview.
  state().ui.autoplay = true;
  (void)analytics.take();
  // The last row left the selection at 2, so this Up lands on b.wav, and one move gives exactly
  // one preview event.
  EXPECT_EQ(press(key(KeyCodeKind::Up)), Disposition::Consumed);
  EXPECT_EQ(analytics.track_names(), (std::vector<std::string>{"file_previewed"}));
}

TEST_F(FlattenView, AnEmptyListIgnoresTheKeysThatNeedAnEntry) {
  show({}, 0);
  // These keys belong to the flat list even when it has nothing to act on. They are consumed
  // rather than handed on, so '3' can't fall through to a layer that would act on pad 3.
  for (const KeyEvent& event : {key(KeyCodeKind::Up), key(KeyCodeKind::Down), key(KeyCodeKind::PageDown), ch(U'3'),
                                ch(U'l'), ch(U't'), ch(U'*'), ch(U' ')}) {
    SCOPED_TRACE(term::describe(event));
    EXPECT_EQ(press(event), Disposition::Consumed);
    EXPECT_EQ(route(), Route(Route::Flatten{}));
  }
  // A digit without a selected entry must not leave an assignment on any of the ten pads.
  for (std::size_t pad = 0; pad < 10; ++pad) EXPECT_FALSE(state().services.drum_pads.pad(pad).path);
  EXPECT_TRUE(state().services.stars.stars().empty());
}

TEST_F(FlattenView, KeysLeftToOtherLayers) {
  // Enter is in this list because no pad is waiting for a file; with one waiting, it is consumed.
  // The match is exact elsewhere too: Shift+3 is not the digit 3, and 'T' is not 't'.
  for (const KeyEvent& event : {key(KeyCodeKind::Enter), key(KeyCodeKind::Backspace), key(KeyCodeKind::Left),
                                key(KeyCodeKind::Right), key(KeyCodeKind::Home), key(KeyCodeKind::End),
                                key(KeyCodeKind::Tab), key(KeyCodeKind::BackTab), key(KeyCodeKind::Delete),
                                key(KeyCodeKind::Insert), KeyEvent{KeyCode::function(3)}, key(KeyCodeKind::Null),
                                ch(U'3', KeyModifiers::Shift), ch(U'x'), ch(U'T')}) {
    SCOPED_TRACE(term::describe(event));
    EXPECT_EQ(press(event), Disposition::NotConsumed);
  }
  EXPECT_EQ(route(), Route(Route::Flatten{}));
}

TEST_F(FlattenView, EnterPutsTheFileOnTheWaitingPad) {
  struct Case {
    std::string name;
    bool channel_editor_open;
    Route route;
    std::string status;
  };
  // Pad index 4 is shown as channel 5. Whether the channel editor is open decides where Enter
  // leads, not what gets assigned.
  const std::vector<Case> cases{
      {"onto the pad", false, Route::Pads{4, PadView::Root}, "Assigned to channel 5"},
      {"back to the channel editor", true, Route::Channel{4, false}, "Assigned to channel 5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The row before has left the flatten route, so the list is shown again to start each row from
    // the same place.
    show({"a.wav", "b.wav", "c.wav"}, 1);
    state().ui.remote_load_channel = 4;
    state().ui.channel_detail.reset();
    if (c.channel_editor_open) state().ui.channel_detail = mixer::ChannelDetailState::open(4);
    (void)analytics.take();
    EXPECT_EQ(press(key(KeyCodeKind::Enter)), Disposition::Consumed);
    EXPECT_EQ(state().services.drum_pads.pad(4).path, file("b.wav"));
    EXPECT_EQ(state().services.drum_pads.pad(4).name, "b.wav");
    // The waiting pad is used up by one Enter, so a second one would no longer assign to it.
    EXPECT_FALSE(state().ui.remote_load_channel);
    EXPECT_EQ(route(), c.route);
    EXPECT_EQ(status(), c.status);
    EXPECT_EQ(analytics.track_names(), (std::vector<std::string>{"pad_assigned"}));
    EXPECT_TRUE(state().ui.flatten) << "flatten mode stays on";
  }
}

TEST_F(FlattenView, DigitsAssignOrPlayPadsWhileALoopIsArmed) {
  // Digits follow the keyboard row here as well: '3' is pad 2 and '0' is pad 9. The flat list
  // stays in front, so one file can go to several pads in turn.
  EXPECT_EQ(press(ch(U'3')), Disposition::Consumed);
  EXPECT_EQ(state().services.drum_pads.pad(2).path, file("b.wav"));
  EXPECT_EQ(status(), "Assigned to pad 3");
  EXPECT_EQ(press(ch(U'0')), Disposition::Consumed);
  EXPECT_EQ(state().services.drum_pads.pad(9).path, file("b.wav"));
  EXPECT_EQ(route(), Route(Route::Flatten{}));

  ASSERT_TRUE(manager().arm(1));
  // Emptied first, so that a path found on pad 5 afterwards could have come only from an
  // assignment.
  state().services.drum_pads.pad(5) = {};
  EXPECT_EQ(press(ch(U'6')), Disposition::Consumed);
  EXPECT_FALSE(state().services.drum_pads.pad(5).path) << "the digit plays pad 5 instead";
}

TEST_F(FlattenView, SpacePlaysTheFileOrStartsTheArmedLoop) {
  // The preview event is recorded at the key press, before there is any audio to hear.
  EXPECT_EQ(press(ch(U' ')), Disposition::Consumed);
  EXPECT_EQ(analytics.track_names(), (std::vector<std::string>{"file_previewed"}));
  // Not decoded yet: it waits for its (preview) decode.
  EXPECT_EQ(state().services.playback->pending_preview_path(), file("b.wav"));

  // Supplies the audio that the four-byte file can't, so the next Space starts the preview at once
  // and the one after it stops it.
  state().services.playback->insert_decoded(file("b.wav"), playback_test::synthetic_audio(file("b.wav")));
  EXPECT_EQ(press(ch(U' ')), Disposition::Consumed);
  EXPECT_TRUE(player().preview_playing);
  EXPECT_EQ(press(ch(U' ')), Disposition::Consumed);
  EXPECT_EQ(status(), "stopped");

  // An armed loop takes Space ahead of the preview. Slot 2 is shown as loop 3, and being empty it
  // goes straight to a first recording.
  ASSERT_TRUE(manager().arm(2));
  EXPECT_EQ(press(ch(U' ')), Disposition::Consumed);
  EXPECT_EQ(status(), "loop 3: recording");
  EXPECT_TRUE(slot_state(2).is<loops::LoopState::Recording>());
}

// An armed overdub starts with its loop scheduled at the session clock, so
// the loop keeps sounding under the take.
TEST_F(FlattenView, SpaceOnAnArmedOverdubSchedulesItsLoop) {
  // The slot has to hold a finished loop: arming it then gives ArmedOverdub, where an empty slot
  // would be armed for a first take.
  stopped(0, 44100);
  ASSERT_TRUE(manager().arm(0));
  ASSERT_TRUE(slot_state(0).is<loops::LoopState::ArmedOverdub>());
  (void)sent();
  // What arming sent has been read off before this, so anything found below comes from the Space
  // key.
  EXPECT_EQ(press(ch(U' ')), Disposition::Consumed);
  EXPECT_EQ(status(), "loop 1: recording");
  EXPECT_FALSE(slot_state(0).is<loops::LoopState::ArmedOverdub>());
  EXPECT_FALSE(sent().empty()) << "the loop was registered with the scheduler";
}

TEST_F(FlattenView, LoopStarAndTrimActOnTheSelectedFile) {
  EXPECT_EQ(press(ch(U'l')), Disposition::Consumed);
  EXPECT_EQ(status(), "loop: on");
  // The mode is stored per file, and the optional tells a file explicitly set to loop from one
  // that was never set.
  EXPECT_EQ(state().services.sample_types.get_loop_mode(file("b.wav")), std::optional<bool>(true));

  EXPECT_EQ(press(ch(U'*')), Disposition::Consumed);
  EXPECT_TRUE(state().services.stars.is_starred(file("b.wav")));
  EXPECT_EQ(status(), "Starred");
  // The same action as '*' for a terminal that reports the digit with Shift. It toggles, so this
  // second press takes the star away again.
  EXPECT_EQ(press(ch(U'8', KeyModifiers::Shift)), Disposition::Consumed) << "Shift+8 stars, before the digits";
  EXPECT_FALSE(state().services.stars.is_starred(file("b.wav")));

  // Not decoded: the route goes to the trim view all the same.
  EXPECT_EQ(press(ch(U't')), Disposition::Consumed);
  // The route and the view's state are separate: the trim route is entered although no trim view
  // could be built, and the status gives the reason.
  EXPECT_EQ(route(), Route(Route::Trim{file("b.wav")}));
  EXPECT_EQ(status(), "File not yet decoded");
  EXPECT_FALSE(state().ui.trim_view);

  // Puts the flat list back in front with c.wav selected, as the press before has left the router
  // on the trim route.
  show({"a.wav", "b.wav", "c.wav"}, 2);
  state().services.playback->insert_decoded(file("c.wav"), playback_test::synthetic_audio(file("c.wav")));
  // With the audio at hand the view is built, and 'c' opens it just as 't' does.
  EXPECT_EQ(press(ch(U'c')), Disposition::Consumed);
  EXPECT_EQ(route(), Route(Route::Trim{file("c.wav")}));
  ASSERT_TRUE(state().ui.trim_view);
  EXPECT_EQ(status(), "Trim view");
  // Esc in the trim view comes back to the flat list.
  EXPECT_TRUE(app::handlers::dispatch_route(state(), route(), key(KeyCodeKind::Esc)).is_consumed());
  EXPECT_EQ(route(), Route(Route::Flatten{}));
}

TEST_F(FlattenView, EscEndsFlattenModeAndDropsTheWaitingPad) {
  // A pad is left waiting on purpose: if it outlived the flat list, a later Enter in the browser
  // could still put a file on it.
  state().ui.remote_load_channel = 2;
  EXPECT_EQ(press(key(KeyCodeKind::Esc)), Disposition::Consumed);
  EXPECT_FALSE(state().ui.flatten);
  EXPECT_FALSE(state().ui.remote_load_channel);
  EXPECT_EQ(status(), "flatten: off");
  EXPECT_EQ(route(), Route(Route::Pads{0, PadView::Root}));
}

// Left on the flat list's file, the details pane would name the browser's
// file while its Enter edited the other one.
// Esc in the flat list and Shift+A both leave flatten mode with the
// browser's entry selected again.
TEST_F(FlattenView, AfterLeavingTheSelectionIsTheBrowsersEntryAgainAndNothingPlays) {
  struct Case {
    std::string name;
    bool by_shift_a;
  };
  for (const Case& c : {Case{"Esc", false}, Case{"Shift+A", true}}) {
    SCOPED_TRACE(c.name);
    show({"a.wav", "b.wav", "c.wav"}, 1);
    // The browser stands on c.wav while the flat list stands on b.wav, so the checks can tell
    // which of the two ends up selected.
    const stdfs::path browsed = kit_ / "c.wav";
    ASSERT_TRUE(state().services.navigator.navigate_to_path(browsed));
    // Inserted ahead of time so that the browser entry's audio can be put back at once, without
    // waiting for a decode.
    state().services.playback->insert_decoded(browsed, playback_test::synthetic_audio(browsed));
    // Copies what a visit to b.wav in the flat list leaves behind: both its path and its audio,
    // which have to be replaced together.
    state().ui.selected_path = file("b.wav");
    state().ui.selected_audio = playback_test::synthetic_audio(file("b.wav"));
    // The player keeps its list across both rows, so the test compares with the count at this
    // point and not with zero.
    const std::size_t previews = player().previews.size();

    // Shift+A is a global key and goes through try_global; Esc belongs to the flatten handler.
    // Both ways have to end in the same state.
    const Disposition result = c.by_shift_a
                                   ? app::handlers::try_global(state(), ch(U'A', KeyModifiers::Shift)).kind()
                                   : press(key(KeyCodeKind::Esc));
    EXPECT_EQ(result, Disposition::Consumed);
    EXPECT_FALSE(state().ui.flatten);
    EXPECT_EQ(state().ui.selected_path, browsed);
    ASSERT_TRUE(state().ui.selected_audio);
    EXPECT_EQ(state().ui.selected_audio->path, browsed);
    // Selecting the browser's entry again must not audition it, although its audio is ready to
    // play.
    EXPECT_EQ(player().previews.size(), previews);
    EXPECT_EQ(status(), "flatten: off");
  }
}

TEST_F(FlattenView, WithoutFlattenModeTheRouteGoesBack) {
  state().ui.flatten.reset();
  // The key is spent on going back. It is consumed, but the digit assigns nothing to pad 2.
  EXPECT_EQ(app::handlers::dispatch_route(state(), route(), ch(U'3')).kind(), Disposition::Consumed);
  EXPECT_EQ(route(), Route(Route::Pads{0, PadView::Root}));
  EXPECT_FALSE(state().services.drum_pads.pad(2).path);
}

// A listed file removed meanwhile is still assigned (the list is not read
// again) and its full decode is asked for.
TEST_F(FlattenView, AFileDeletedMeanwhileIsStillAssigned) {
  stdfs::remove(file("b.wav"));
  EXPECT_EQ(press(ch(U'2')), Disposition::Consumed);
  EXPECT_EQ(state().services.drum_pads.pad(1).path, file("b.wav"));
  EXPECT_EQ(status(), "Assigned to pad 2");
  // The decode runs on its own, so the check may find it under way or already finished; either one
  // proves that it was asked for.
  EXPECT_TRUE(state().services.playback->is_decode_in_flight(file("b.wav")) ||
              state().services.playback->get_decoded(file("b.wav")) != nullptr);
}

// --- The rows of the pads, browser and details keys that open the trim view

class TrimRows : public pads_test::PadFixture {
 protected:
  TrimRows() {
    kit_ = fixture.browser_folder() / "kit";
    stdfs::create_directories(kit_);
    test_support::write_file(kit_ / "tone.wav", "RIFF");
    // Puts the browser on tone.wav, which the browser and details rows act on. EXPECT is used
    // because ASSERT contains a return that a constructor can't compile.
    EXPECT_TRUE(state().services.navigator.navigate_to_path(kit_ / "tone.wav"));
  }
  void decoded(const stdfs::path& path) {
    state().services.playback->insert_decoded(path, playback_test::synthetic_audio(path));
  }
  const Route& route() { return state().location.current(); }
  stdfs::path tone() const { return kit_ / "tone.wav"; }

  stdfs::path kit_;
};

TEST_F(TrimRows, KeysOpenTheTrimViewFromThePadsTheBrowserAndTheDetails) {
  // The expected route and opened are separate, since a key may enter the trim route without a
  // view being built. chop_return names the pad that the chop came from.
  struct Case {
    std::string name;
    Route on;
    KeyEvent event;
    bool decoded;
    bool details_hold_the_file = false;
    Route route;
    bool opened;
    std::optional<std::size_t> chop_return;
  };
  const Route trim = Route::Trim{kit_ / "tone.wav"};
  const Route pads_root = Route::Pads{0, PadView::Root};
  // The layers differ before the decode: 'c' on the pads stays where it is, while 't' there and
  // 'c' in the browser enter the trim route without a view. Only 'c' on the pads notes a pad to
  // return to. Enter opens the view from the pads' details when the file's audio is held, but not
  // from the scenes' details.
  const std::vector<Case> cases{
      {"pads t", pads_root, ch(U't'), true, false, trim, true, std::nullopt},
      {"pads t in the chop view", Route::Pads{0, PadView::Chop}, ch(U't'), true, false, trim, true, std::nullopt},
      {"pads t before the decode", pads_root, ch(U't'), false, false, trim, false, std::nullopt},
      {"pads c without markers", pads_root, ch(U'c'), true, false, trim, true, 0},
      {"pads c before the decode stays", pads_root, ch(U'c'), false, false, pads_root, false, std::nullopt},
      {"browser t", Route::Pads{0, PadView::Browser}, ch(U't'), true, false, trim, true, std::nullopt},
      {"browser c before the decode", Route::Pads{0, PadView::Browser}, ch(U'c'), false, false, trim, false,
       std::nullopt},
      {"details t", Route::Pads{0, PadView::Details}, ch(U't'), true, false, trim, true, std::nullopt},
      {"details Enter with the file's audio", Route::Pads{0, PadView::Details}, key(KeyCodeKind::Enter), true, true,
       trim, true, std::nullopt},
      {"details Enter without it is the list's Enter", Route::Pads{0, PadView::Details}, key(KeyCodeKind::Enter),
       true, false, Route::Pads{0, PadView::Details}, false, std::nullopt},
      {"scenes details Enter is the list's Enter", Route::Scenes{0, app::SlotView::Details},
       key(KeyCodeKind::Enter), true, true, Route::Scenes{0, app::SlotView::Details}, false, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    state().ui.trim_view.reset();
    state().ui.chop_return_pad.reset();
    state().ui.selected_audio.reset();
    // A new service starts without decoded audio. If it were shared, the rows before the decode
    // would find what an earlier row had inserted, so it has to be made before decoded() fills it.
    state().services.playback = rig.make();
    assign(0, tone());
    if (c.decoded) decoded(tone());
    // The details pane's Enter depends on the selected audio held in the UI state, not on the
    // playback service having the file decoded.
    if (c.details_hold_the_file) {
      state().ui.selected_path = tone();
      state().ui.selected_audio = playback_test::synthetic_audio(tone());
    }
    state().location = app::Location{};
    // Replaces the start entry instead of adding to it, so the row's screen is the bottom of the
    // history.
    state().location.replace(c.on);
    // The chop view is kept in a flag as well as in the route, so both are set from the same row.
    state().ui.chop_view = c.on == Route(Route::Pads{0, PadView::Chop});

    EXPECT_TRUE(app::handlers::dispatch_route(state(), c.on, c.event).is_consumed());
    EXPECT_EQ(route(), c.route);
    EXPECT_EQ(state().ui.trim_view.has_value(), c.opened);
    EXPECT_EQ(state().ui.chop_return_pad, c.chop_return);
    // Covers the rows that enter the route with nothing to show: the user has to be told why the
    // view is empty.
    if (c.route == trim && !c.opened) {
      EXPECT_EQ(status(), "File not yet decoded");
    }
  }
}

// A file deleted after it was listed or put on a pad never decodes: the
// trim keys say it is gone instead of asking the user to wait.
TEST_F(TrimRows, AFileDeletedSinceItWasListedOrAssignedIsReportedMissing) {
  struct Case {
    std::string name;
    Route on;
    KeyEvent event;
    Route route;
  };
  const Route pads_root = Route::Pads{0, PadView::Root};
  const std::vector<Case> cases{
      {"pads c stays on the pads", pads_root, ch(U'c'), pads_root},
      {"pads t goes to the trim route", pads_root, ch(U't'), Route::Trim{tone()}},
      {"browser t goes to the trim route", Route::Pads{0, PadView::Browser}, ch(U't'), Route::Trim{tone()}},
  };
  // The file is assigned while it still exists and removed afterwards, which leaves the pad and
  // the browser holding a path to nothing.
  assign(0, tone());
  stdfs::remove(tone());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The rows expect the same text, so a message left by the row before would let a silent key
    // pass.
    state().ui.status.clear();
    state().location = app::Location{};
    state().location.replace(c.on);
    EXPECT_TRUE(app::handlers::dispatch_route(state(), c.on, c.event).is_consumed());
    EXPECT_EQ(route(), c.route);
    EXPECT_FALSE(state().ui.trim_view);
    EXPECT_EQ(status(), "File not found: tone.wav");
  }
}

TEST_F(TrimRows, ChopViewRechopsWithEitherFormOfC) {
  trim::ChopMarkers markers;
  // One marker is enough to count as chopped; without markers a plain 'c' would open the trim view
  // in any case, as the table above shows.
  markers.markers[2] = 500;
  // Terminals report a capital C in different ways: as the capital alone, as the capital with
  // Shift, or as the small letter with Shift. Each form has to chop again.
  for (const KeyEvent& event : {ch(U'C'), ch(U'C', KeyModifiers::Shift), ch(U'c', KeyModifiers::Shift)}) {
    SCOPED_TRACE(term::describe(event));
    state().ui.trim_view.reset();
    // The markers, the pad and both chop flags are set in each round, so every form of the key
    // starts from the same chopped pad.
    state().services.sample_types.entry_for_change(tone()).chop_markers = markers;
    assign(0, tone());
    decoded(tone());
    state().location = app::Location{};
    state().location.replace(Route::Pads{0, PadView::Chop});
    state().ui.chop_view = true;
    state().ui.chop_mode[0] = true;
    // The last argument is true along with the chop view and false in the test on the plain pads
    // screen.
    EXPECT_TRUE(app::handlers::pads::handle_pads(event, state(), true).is_consumed());
    EXPECT_EQ(route(), Route(Route::Trim{tone()}));
    EXPECT_EQ(state().ui.chop_return_pad, std::optional<std::size_t>(0));
    EXPECT_FALSE(state().ui.chop_view);
    // Going back reaches the pads' root and not the chop view the key was pressed in, which fits
    // the chop flag having been dropped.
    state().location.back();
    EXPECT_EQ(route(), Route(Route::Pads{0, PadView::Root}));
  }
}

TEST_F(TrimRows, COnAnEmptyPadDoesNothing) {
  state().location = app::Location{};
  // Nothing has been assigned in this test, so pad 0 has no file. The key is still consumed, and
  // neither the route nor the trim state changes.
  EXPECT_TRUE(app::handlers::pads::handle_pads(ch(U'c'), state(), false).is_consumed());
  EXPECT_EQ(route(), Route(Route::Pads{0, PadView::Root}));
  EXPECT_FALSE(state().ui.trim_view);
}

}  // namespace
