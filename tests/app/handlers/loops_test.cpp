// The loops layer's keys through the route dispatch: the root route's slot
// keys and the sequence editor, on the fixture state with the real loop
// manager and the scheduler channel read by the test.
#include "app/handlers/loops.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/handlers/dispatch.hpp"
#include "app/handlers/global.hpp"
#include "app/transport_fixture.hpp"

namespace {

using app::ModalRoute;
using app::Route;
using app::SlotView;
using loops::LoopState;
using loops_test::hit;
using term::KeyCode;
using term::KeyCodeKind;
using term::KeyModifiers;
using ::testing::ElementsAre;
using Kind = app::handlers::KeyDisposition::Kind;

// Presses single keys on the loops screen and in its sequence editor, and checks the resulting
// route, status text, slot state, undo stack and scheduler messages. A key goes straight to the
// route dispatch, so the global layer takes part only where a test calls it itself. Tests put a
// slot into a state through the transport fixture, then open the editor and set its selection, and
// only then press. Slots, tracks and notes count from zero in the code, while status and dialog
// texts count loops and tracks from one, so slot 2 reads as "loop 3".
term::KeyEvent chr(char32_t c, KeyModifiers m = KeyModifiers::None) { return {KeyCode::character(c), m}; }
term::KeyEvent code(KeyCodeKind kind, KeyModifiers m = KeyModifiers::None) { return {KeyCode::of(kind), m}; }

class handlers_loops : public transport_test::TransportFixture {
 protected:
  // The dispatch picks its handler from the location, so the loops root has to be current before
  // the first press.
  handlers_loops() { state().location.replace(Route::Loops{0, SlotView::Root}); }

  Kind press(const term::KeyEvent& key) {
    // The location is read anew at each press, so a key that changes the route sends the next
    // press to the new screen's handler.
    return app::handlers::dispatch_route(state(), state().location.current(), key).kind();
  }
  std::string route() { return state().location.current().path(); }
  ui::loop_visualizer::SequenceEditorState& editor() { return state().ui.sequence_editor; }
  // Sets the editor up by hand, which also works for an empty slot, where Enter on the root view
  // would not open it. The selection is left as it was, so tests that need one call select
  // afterwards.
  void open_editor(std::size_t slot) {
    state().ui.selected_loop = slot;
    state().location.replace(Route::Loops{static_cast<std::uint8_t>(slot), SlotView::Root});
    // The root view is put in place first and the editor reached from it, because closing the
    // editor is expected to land on that root view.
    state().location.navigate(Route::Loops{static_cast<std::uint8_t>(slot), SlotView::Editor});
    editor().open = true;
  }
  // The note is an index within the selected track, not within the loop. With hits on track 1 at 0
  // and 200 and on track 3 at 100, track 1 with note 1 means the hit at 200.
  void select(std::optional<std::uint8_t> track, std::optional<std::size_t> note) {
    editor().selected_track = track;
    editor().selected_event = note;
  }
  // Lists the timestamps in stored order, in samples. The slot must hold a loop, since loop() is
  // dereferenced here.
  std::vector<std::uint64_t> times(std::size_t slot) {
    std::vector<std::uint64_t> out;
    for (const auto& e : loops::events_of(slot_state(slot).loop()->events)) out.push_back(e.timestamp_samples);
    return out;
  }
};

struct RootCase {
  std::string name;
  std::function<void()> setup;
  term::KeyEvent key;
  Kind kind;
  std::string route;
  // An empty string is an expectation too: the key must leave the status blank.
  std::optional<std::string> status;  // none: not looked at
  // Defaults to a function that does nothing, so the table loop can call it without a test, unlike
  // setup, which may be empty.
  std::function<void()> check = [] {};
};

TEST_F(handlers_loops, root_route_table) {
  // The common starting point: slot 0 stopped, 1,000 samples long, with one hit on track 0 and one
  // on track 2. The length matters to the duplicate row, which expects 2,000.
  auto stopped0 = [&t = *this]() { t.stopped(0, 1'000, {hit(0, 0), hit(2, 500)}); };
  const std::vector<RootCase> cases = {
      {"Delete on a loop asks to clear it", stopped0, code(KeyCodeKind::Delete), Kind::Consumed, "/confirm", "",
       [&t = *this]() { EXPECT_EQ(t.state().ui.pending_action->debug_text(), "ClearLoop(0)"); }},
      {"Shift+Backspace on an empty slot does nothing", {}, code(KeyCodeKind::Backspace, KeyModifiers::Shift),
       Kind::Consumed, "/loops/0", ""},
      {"Enter opens the editor of a loop", stopped0, code(KeyCodeKind::Enter), Kind::Consumed, "/loops/0/editor", "",
       [&t = *this]() { EXPECT_TRUE(t.editor().open); }},
      {"Enter on an empty slot does nothing", {}, code(KeyCodeKind::Enter), Kind::Consumed, "/loops/0", "",
       [&t = *this]() { EXPECT_FALSE(t.editor().open); }},
      {"Enter while a slot records commits it", [&t = *this]() {
         // Slot 2 records while slot 0 stays selected, so Enter has to commit the slot that is
         // recording instead of opening the selected one.
         t.slot_state(2) = LoopState::Recording{{hit(1, 0)}, t.clock->now()};
         // Moves the clock on so that time has passed since the recording began. The status then
         // says "stopped" for the recording, while the slot itself goes on to play.
         t.advance_frames(44'100);
       }, code(KeyCodeKind::Enter), Kind::Consumed, "/loops/0", "loop 3: stopped",
       [&t = *this]() { EXPECT_TRUE(t.slot_state(2).is<LoopState::Playing>()); }},
      {"Left wraps from slot 0 to 9", {}, code(KeyCodeKind::Left), Kind::Consumed, "/loops/9", "",
       [&t = *this]() { EXPECT_EQ(t.state().ui.selected_loop, 9u); }},
      {"] wraps from 9 to 0", [&t = *this]() { t.state().ui.selected_loop = 9; }, chr(']'), Kind::Consumed,
       "/loops/0", ""},
      {"Down goes to the selected scene", [&t = *this]() { t.state().ui.selected_scene = 4; },
       code(KeyCodeKind::Down), Kind::Consumed, "/scenes/4", ""},
      {"Up goes to the pads without a chop view", [&t = *this]() {
         t.state().services.mixer.selected_channel = 3;
         t.state().ui.chop_mode[3] = true;  // no sample, so no markers
         t.state().ui.chop_view = true;
       }, code(KeyCodeKind::Up), Kind::Consumed, "/pads/3", "",
       [&t = *this]() {
         // Without markers there is no chop view to go back to, so both flags are dropped and the
         // route is the pad's root view.
         EXPECT_FALSE(t.state().ui.chop_mode[3]);
         EXPECT_FALSE(t.state().ui.chop_view);
       }},
      {"Shift+3 stops a cued slot 2", [&t = *this]() { t.cued(2, 1'000, std::nullopt, {hit(0, 0)}); },
       chr('3', KeyModifiers::Shift), Kind::Consumed, "/loops/0", "loop 3: stopped",
       [&t = *this]() { EXPECT_TRUE(t.slot_state(2).is<LoopState::Stopped>()); }},
      {"# stops a cued slot 2 too", [&t = *this]() { t.cued(2, 1'000, std::nullopt, {hit(0, 0)}); }, chr('#'),
       Kind::Consumed, "/loops/0", "loop 3: stopped"},
      {") on a stopped slot 9 does nothing", [&t = *this]() { t.stopped(9, 1'000, {hit(0, 0)}); }, chr(')'),
       Kind::Consumed, "/loops/0", "", [&t = *this]() { EXPECT_TRUE(t.slot_state(9).is<LoopState::Stopped>()); }},
      {"a digit arms an empty slot with the hint", {}, chr('1'), Kind::Consumed, "/loops/0", "loop 1: armed",
       [&t = *this]() {
         EXPECT_TRUE(t.slot_state(0).is<LoopState::Armed>());
         // Guards the dereference below. Inside a lambda a failed ASSERT returns only from the
         // lambda, so the remaining rows of the table still run.
         ASSERT_TRUE(t.state().ui.notification);
         EXPECT_EQ(t.state().ui.notification->text, "Press any pad [0-9] to begin recording");
         EXPECT_TRUE(t.state().ui.unsaved_changes);
       }},
      {"the digit of an armed slot cancels it without a hint", [&t = *this]() { ASSERT_TRUE(t.manager().arm(0)); },
       chr('1'), Kind::Consumed, "/loops/0", "loop 1: cancelled",
       [&t = *this]() { EXPECT_FALSE(t.state().ui.notification); }},
      {"the recording slot's digit stops it", [&t = *this]() {
         // Same start as the Enter row, but ended by the slot's own digit: 3 stands for slot 2.
         t.slot_state(2) = LoopState::Recording{{hit(1, 0)}, t.clock->now()};
         t.advance_frames(44'100);
       }, chr('3'), Kind::Consumed, "/loops/0", "loop 3: stopped",
       [&t = *this]() { EXPECT_TRUE(t.slot_state(2).is<LoopState::Playing>()); }},
      {"another digit while recording plays its pad, arming nothing", [&t = *this]() {
         // Digit 4 would normally arm slot 3. While slot 2 records it goes to a pad instead, so
         // slot 3 must still be empty and slot 2 still recording.
         t.slot_state(2) = LoopState::Recording{{hit(1, 0)}, t.clock->now()};
       }, chr('4'), Kind::Consumed, "/loops/0", std::nullopt,
       [&t = *this]() {
         EXPECT_TRUE(t.slot_state(2).is<LoopState::Recording>());
         EXPECT_TRUE(t.slot_state(3).is<LoopState::Empty>());
       }},
      {"c opens the copy picker", stopped0, chr('c'), Kind::Consumed, "/copy-loop", ""},
      {"d duplicates", stopped0, chr('d'), Kind::Consumed, "/loops/0", "loop 1: duplicated",
       [&t = *this]() { EXPECT_EQ(t.slot_state(0).loop()->length, 2'000u); }},
      {"e extends", stopped0, chr('e'), Kind::Consumed, "/loops/0", "loop 1: extended"},
      {"e on an empty slot says nothing", {}, chr('e'), Kind::Consumed, "/loops/0", ""},
      {"h asks to shorten", stopped0, chr('h'), Kind::Consumed, "/confirm", "",
       [&t = *this]() {
         EXPECT_EQ(t.state().ui.confirm_modal->title, "Shorten Loop");
         EXPECT_EQ(t.state().ui.confirm_modal->message, "Cut loop in half?");
         // The dialog opens with the confirming choice unselected, so the loop is not halved by
         // Enter alone.
         EXPECT_FALSE(t.state().ui.confirm_modal->confirm_selected);
       }},
      {"h on an empty slot does nothing", {}, chr('h'), Kind::Consumed, "/loops/0", ""},
      {"m mutes", stopped0, chr('m'), Kind::Consumed, "/loops/0", "loop 1: muted",
       [&t = *this]() { EXPECT_TRUE(t.manager().slots()[0].muted); }},
      {"m on a slot whose tracks are all muted unmutes all", [&t = *this]() {
         t.stopped(0, 1'000, {hit(2, 0)});
         // Track 2 is the only one with notes, so muting it counts as all tracks muted even though
         // the empty tracks are not. The key then lifts the track mute instead of muting the slot.
         t.manager().slots()[0].track_muted[2] = true;
       }, chr('m'), Kind::Consumed, "/loops/0", "loop 1: unmuted all",
       [&t = *this]() { EXPECT_FALSE(t.manager().slots()[0].track_muted[2]); }},
      {"q opens the quantize dialog", stopped0, chr('q'), Kind::Consumed, "/quantize", "Quantize"},
      {"q on an empty slot does nothing", {}, chr('q'), Kind::Consumed, "/loops/0", ""},
      {"r arms", {}, chr('r'), Kind::Consumed, "/loops/0", "loop 1: armed",
       [&t = *this]() { EXPECT_TRUE(t.slot_state(0).is<LoopState::Armed>()); }},
      {"s solos a playing slot", [&t = *this]() {
         t.playing(0, 1'000, {hit(0, 0)});
         // A second playing slot is needed to see the solo, which shows as a mute on the other
         // slot.
         t.playing(1, 1'000, {hit(0, 0)});
       }, chr('s'), Kind::Consumed, "/loops/0", "loop 1: soloed",
       [&t = *this]() { EXPECT_TRUE(t.manager().slots()[1].muted); }},
      {"s on the soloed slot unmutes every slot", [&t = *this]() {
         t.playing(0, 1'000, {hit(0, 0)});
         t.playing(1, 1'000, {hit(0, 0)});
         // No solo flag is set here: slot 0 counts as soloed because the other playing slot is
         // muted and it is not.
         t.manager().slots()[1].muted = true;
       }, chr('s'), Kind::Consumed, "/loops/0", "loop 1: un-soloed",
       [&t = *this]() { EXPECT_FALSE(t.manager().slots()[1].muted); }},
      {"Home is not the layer's", {}, code(KeyCodeKind::Home), Kind::NotConsumed, "/loops/0", ""},
      {"Tab is not the layer's", {}, code(KeyCodeKind::Tab), Kind::NotConsumed, "/loops/0", ""},
      {"an unknown letter is not the layer's", {}, chr('z'), Kind::NotConsumed, "/loops/0", ""},
  };
  for (const RootCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Rows share one fixture, so everything an earlier row may have left is reset before setup
    // runs. The slot mute is put back explicitly because the mute and solo rows leave it set.
    for (std::size_t i = 0; i < loops::kSlotCount; ++i) {
      manager().clear(i);
      manager().slots()[i].muted = false;
    }
    (void)take_updates();
    // Replaces the whole interface state, which drops the status, notification, dialogs and
    // selection of the row before. Without it a row expecting an empty status could see an old
    // text.
    state().ui = app::AppUiState{};
    state().location = app::Location{};
    state().location.replace(Route::Loops{0, SlotView::Root});
    state().services.mixer.selected_channel = 0;
    // Runs after the reset, so a row can override any of the defaults, such as the selected loop
    // or channel.
    if (c.setup) c.setup();
    EXPECT_EQ(press(c.key), c.kind);
    EXPECT_EQ(route(), c.route);
    if (c.status) {
      EXPECT_EQ(status(), *c.status);
    }
    c.check();
  }
}

// Left and Right step through notes and pass straight from one end of the tracks to the other. Up
// and Down move by track and have one more stop, no selection, between the ends: Down from track 7
// selects nothing, and Down again selects track 1. Tracks without notes are skipped.
TEST_F(handlers_loops, editor_selection_keys_walk_the_tracks_with_notes) {
  struct Case {
    std::string name;
    std::optional<std::uint8_t> track;
    std::optional<std::size_t> note;
    term::KeyEvent key;
    std::optional<std::uint8_t> expected_track;
    std::optional<std::size_t> expected_note;
  };
  // Notes on tracks 1 (two), 3 (two) and 7 (one).
  const std::vector<Case> cases = {
      {"Left to the previous note", 3, 1, code(KeyCodeKind::Left), 3, 0},
      {"Left from a first note to the last note below", 3, 0, code(KeyCodeKind::Left), 1, 1},
      {"Left from track 1 wraps past 0 to 7", 1, 0, code(KeyCodeKind::Left), 7, 0},
      {"Right to the next note", 1, 0, code(KeyCodeKind::Right), 1, 1},
      {"Right without a note starts at the second", 3, std::nullopt, code(KeyCodeKind::Right), 3, 1},
      {"Right from the last note to the next track", 3, 1, code(KeyCodeKind::Right), 7, 0},
      {"Right from 7 wraps to 1", 7, 0, code(KeyCodeKind::Right), 1, 0},
      {"Up to the track below", 7, 0, code(KeyCodeKind::Up), 3, 0},
      {"Up from the lowest track selects the whole loop", 1, 1, code(KeyCodeKind::Up), std::nullopt, std::nullopt},
      {"Up without a track takes the highest", std::nullopt, std::nullopt, code(KeyCodeKind::Up), 7, 0},
      {"Down from the highest selects the whole loop", 7, 0, code(KeyCodeKind::Down), std::nullopt, std::nullopt},
      {"Down without a track takes the lowest", std::nullopt, std::nullopt, code(KeyCodeKind::Down), 1, 0},
      {"Esc clears the track", 3, 1, code(KeyCodeKind::Esc), std::nullopt, std::nullopt},
  };
  // The hits of the tracks are interleaved in time, so an index counted over the whole loop would
  // give wrong answers. Track 3's notes 0 and 1 are the hits at 100 and 400, the second and fifth
  // of the loop.
  stopped(0, 1'000, {hit(1, 0), hit(3, 100), hit(1, 200), hit(7, 300), hit(3, 400)});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The loop is set up once, since these keys change only the selection; the editor and
    // selection are set again for every row.
    open_editor(0);
    select(c.track, c.note);
    EXPECT_EQ(press(c.key), Kind::Consumed);
    EXPECT_EQ(editor().selected_track, c.expected_track);
    EXPECT_EQ(editor().selected_event, c.expected_note);
    EXPECT_EQ(route(), "/loops/0/editor");
  }
}

TEST_F(handlers_loops, editor_keys_in_a_slot_without_events_stay_idle) {
  open_editor(0);
  // A selection that matches no note. With nothing to walk to, the keys must leave it as it is,
  // yet still consume the press so that it goes no further.
  select(4, 0);
  for (const auto kind : {KeyCodeKind::Left, KeyCodeKind::Right, KeyCodeKind::Up, KeyCodeKind::Down}) {
    EXPECT_EQ(press(code(kind)), Kind::Consumed);
    EXPECT_EQ(editor().selected_track, 4);
    EXPECT_EQ(editor().selected_event, 0u);
  }
}

TEST_F(handlers_loops, editor_delete_rows) {
  struct Case {
    std::string name;
    std::function<void()> setup;
    std::optional<std::uint8_t> track;
    std::optional<std::size_t> note;
    std::string status;
    // Stored order is compared, so a row also shows that the notes left over keep their places.
    std::vector<std::uint64_t> times;  // slot 0 afterwards; empty: no loop
    std::size_t undo;
  };
  // Track 1 has notes at 0 and 200, track 3 one at 100. Deleting track 1's note 1 therefore leaves
  // 0 and 100, and note 5 of track 3 does not exist.
  auto loop = [&t = *this]() { t.stopped(0, 1'000, {hit(1, 0), hit(3, 100), hit(1, 200)}); };
  const std::vector<Case> cases = {
      {"an empty slot has nothing to delete", {}, 1, 0, "loop 1: no events to delete", {}, 0},
      {"a recording slot has nothing to delete", [&t = *this]() {
         t.slot_state(0) = LoopState::Recording{{hit(1, 0)}, t.clock->now()};
       }, 1, 0, "loop 1: no events to delete", {}, 0},
      {"without a track the loop is cleared unasked", loop, std::nullopt, std::nullopt, "loop 1: all events cleared", {}, 1},
      {"a track without a note asks for one", loop, 3, 5, "loop 1: select a note or use Shift+Del to clear track",
       {0, 100, 200}, 0},
      {"the selected note goes", loop, 1, 1, "loop 1: note deleted", {0, 100}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    manager().clear(0);
    // Empties the undo stack so that the count checked at the end belongs to this row alone.
    // Undoing may bring an earlier row's loop back into the slot, so setup has to come after it.
    // The row without a setup stands first, when there is nothing to bring back.
    while (manager().undo()) {
    }
    if (c.setup) c.setup();
    open_editor(0);
    select(c.track, c.note);
    state().ui.unsaved_changes = false;
    EXPECT_EQ(press(code(KeyCodeKind::Delete)), Kind::Consumed);
    EXPECT_EQ(status(), c.status);
    // The flag was lowered just before the press and is expected up again in every row, even where
    // nothing could be deleted.
    EXPECT_TRUE(state().ui.unsaved_changes);
    if (c.times.empty()) {
      // A recording slot does hold hits, but they are not a committed loop, so it passes here like
      // an empty slot.
      EXPECT_FALSE(slot_state(0).is_committed());
    } else {
      EXPECT_EQ(times(0), c.times);
    }
    EXPECT_EQ(manager().undo_stack().size(), c.undo);
  }
}

// A refused note delete must not cost the undo history: on a full stack,
// taking a snapshot and dropping it again would lose the oldest entry.
TEST_F(handlers_loops, a_refused_note_delete_keeps_a_full_undo_stack) {
  stopped(5, 700, {hit(0, 0)});
  // Taken for a different slot than all later entries, so the oldest entry can be recognised by
  // its slot number at the end.
  manager().save_state_for_undo(5);  // the oldest entry
  stopped(1, 1'000, {hit(2, 0), hit(2, 500)});
  // Starts at 1 because slot 5 already has one entry, which fills the stack exactly to its limit
  // without pushing that entry out.
  for (std::size_t i = 1; i < loops::LoopManager::kMaxUndoDepth; ++i) manager().save_state_for_undo(1);
  ASSERT_TRUE(manager().arm(1));  // armed for overdub: holds events but is not edited
  ASSERT_EQ(manager().undo_stack().size(), loops::LoopManager::kMaxUndoDepth);
  open_editor(1);
  select(2, 1);
  EXPECT_EQ(press(code(KeyCodeKind::Delete)), Kind::Consumed);
  EXPECT_TRUE(slot_state(1).is<LoopState::ArmedOverdub>());
  EXPECT_EQ(loops::events_of(slot_state(1).loop()->events).size(), 2u);
  ASSERT_EQ(manager().undo_stack().size(), loops::LoopManager::kMaxUndoDepth);
  // The size alone would not show a loss, since a push onto the full stack followed by a drop of
  // the oldest keeps the count. The front entry must still be slot 5's.
  EXPECT_EQ(manager().undo_stack().front().slot, 5u);
}

TEST_F(handlers_loops, deleting_a_note_of_a_playing_loop_replaces_the_schedulers_events_in_phase) {
  // The last argument is the start position. It is not zero, so a restart of the loop at zero
  // would be noticed.
  playing(0, 1'000, {hit(1, 0), hit(1, 500)}, 3'000);
  (void)take_updates();
  open_editor(0);
  select(1, 0);
  EXPECT_EQ(press(code(KeyCodeKind::Backspace)), Kind::Consumed);
  // The start position has to survive the edit, or the remaining hit would play at a different
  // moment than before.
  EXPECT_EQ(slot_state(0).get<LoopState::Playing>()->start_position, 3'000u);
  EXPECT_EQ(times(0), (std::vector<std::uint64_t>{500}));
  // Updates from the setup were drained earlier, so this is the delete's own traffic: one
  // replacement of the events, with no stop and start of the slot.
  EXPECT_THAT(sent(), ElementsAre("ReplaceEvents slot=0 events=1"));
  // The track still has a note, which takes over index 0, so the selection stays usable for the
  // next key.
  EXPECT_EQ(editor().selected_event, 0u);
}

TEST_F(handlers_loops, shift_delete_asks_to_clear_the_track_or_the_loop) {
  stopped(0, 1'000, {hit(3, 0)});
  open_editor(0);
  select(3, 0);
  EXPECT_EQ(press(code(KeyCodeKind::Delete, KeyModifiers::Shift)), Kind::Consumed);
  EXPECT_EQ(route(), "/confirm");
  EXPECT_EQ(state().ui.confirm_modal->title, "Clear Track");
  // The message counts from one and the pending action from zero: track index 3 in slot 0 reads as
  // Track 4 of loop 1.
  EXPECT_EQ(state().ui.confirm_modal->message, "Clear Track 4 from loop 1?");
  EXPECT_EQ(state().ui.pending_action->debug_text(), "ClearTracks { slot: 0, pad: Some(3) }");

  // The first press left the confirm dialog as the current route, so the editor has to be opened
  // again before the next key can reach it.
  open_editor(0);
  select(std::nullopt, std::nullopt);
  EXPECT_EQ(press(code(KeyCodeKind::Backspace, KeyModifiers::Shift)), Kind::Consumed);
  EXPECT_EQ(state().ui.confirm_modal->message, "Clear ALL events from loop 1?");
}

TEST_F(handlers_loops, reposition_mode_moves_the_note_and_reports_only_a_real_move) {
  stopped(0, 1'600, {hit(2, 100), hit(2, 800)});
  open_editor(0);
  select(2, 0);
  EXPECT_EQ(press(code(KeyCodeKind::Enter)), Kind::Consumed);
  EXPECT_TRUE(editor().repositioning);
  // The starting time is kept so that the end of the move can be compared with it, which decides
  // whether a move is reported and in which direction.
  EXPECT_EQ(editor().reposition_origin, 100u);
  EXPECT_EQ(status(), "reposition: [←→] move  [⇧←→] fine  [ENTER] done");
  // The undo entry is taken on entering the mode, not on each step. One undo therefore covers the
  // whole move, and the count is the same when the move ends.
  EXPECT_EQ(manager().undo_stack().size(), 1u);
  // Up, Down, Delete and q do nothing meanwhile.
  for (const auto& key : {code(KeyCodeKind::Up), code(KeyCodeKind::Delete), chr('q')}) {
    // The keys are consumed, so they reach no other layer, but they must not change the
    // selection's note, delete it or open the quantize dialog.
    EXPECT_EQ(press(key), Kind::Consumed);
  }
  EXPECT_EQ(route(), "/loops/0/editor");
  EXPECT_EQ(times(0), (std::vector<std::uint64_t>{100, 800}));
  EXPECT_EQ(press(code(KeyCodeKind::Right, KeyModifiers::Shift)), Kind::Consumed);  // 1,600 >> 6 = 25
  EXPECT_EQ(times(0), (std::vector<std::uint64_t>{125, 800}));
  EXPECT_EQ(press(code(KeyCodeKind::Enter)), Kind::Consumed);
  EXPECT_FALSE(editor().repositioning);
  EXPECT_EQ(status(), "note repositioned");
  EXPECT_EQ(manager().undo_stack().size(), 1u);
  // Takes the events out of the recorder, so the check after the second round sees only what that
  // round added.
  const auto events = analytics.take_tracks();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].name(), "note_reposition_started");
  EXPECT_EQ(events[1].name(), "note_repositioned");
  // The note went from 100 to 125, so the direction is "later". The channel here is the zero-based
  // track, not the number shown to the user.
  EXPECT_EQ(events[1].properties().at("direction"), "later");
  EXPECT_EQ(events[1].properties().at("channel"), 2);

  // In and out again without a move: no report, the hint stays.
  EXPECT_EQ(press(code(KeyCodeKind::Enter)), Kind::Consumed);
  EXPECT_EQ(press(code(KeyCodeKind::Esc)), Kind::Consumed);
  // The hint is the last status written, because ending the mode at the same position writes none.
  EXPECT_EQ(status(), "reposition: [←→] move  [⇧←→] fine  [ENTER] done");
  EXPECT_EQ(analytics.track_names(), (std::vector<std::string>{"note_reposition_started"}));
  EXPECT_EQ(manager().undo_stack().size(), 2u);  // a move that moved nothing keeps its entry
}

// Tab closes the editor; a move in progress ends first, so the next opening
// does not start in reposition mode.
TEST_F(handlers_loops, tab_while_repositioning_ends_the_move_and_closes) {
  stopped(0, 1'600, {hit(2, 100)});
  open_editor(0);
  select(2, 0);
  press(code(KeyCodeKind::Enter));
  // A step is needed here; without one the note would be back at its origin and neither the status
  // nor the second event would appear.
  press(code(KeyCodeKind::Left));
  EXPECT_EQ(press(code(KeyCodeKind::Tab)), Kind::Consumed);
  EXPECT_FALSE(editor().repositioning);
  // The origin must go along with the mode flag, so that no later move is measured from an old
  // position.
  EXPECT_FALSE(editor().reposition_origin);
  EXPECT_FALSE(editor().open);
  EXPECT_EQ(route(), "/loops/0");
  EXPECT_EQ(status(), "note repositioned");
  EXPECT_EQ(analytics.track_names(), (std::vector<std::string>{"note_reposition_started", "note_repositioned"}));
}

TEST_F(handlers_loops, esc_without_a_track_closes_the_editor) {
  stopped(0, 1'000, {hit(2, 100)});
  // No selection is set, so the editor is at its starting state without a track. With a track
  // selected, Esc would only clear it and leave the editor open.
  open_editor(0);
  EXPECT_EQ(press(code(KeyCodeKind::Esc)), Kind::Consumed);
  EXPECT_FALSE(editor().open);
  EXPECT_EQ(route(), "/loops/0");
}

TEST_F(handlers_loops, editor_mute_solo_undo_and_quantize_keys) {
  stopped(0, 1'000, {hit(2, 100), hit(5, 200)});
  open_editor(0);
  select(2, 0);
  // The first press mutes just the selected track; what m does next depends on the mutes it finds.
  EXPECT_EQ(press(chr('m')), Kind::Consumed);
  EXPECT_EQ(status(), "track 3: muted");
  EXPECT_TRUE(manager().slots()[0].track_muted[2]);
  // With both the slot and the selected track muted, lifting one mute would not make the track
  // heard. The key instead unmutes the slot and this track and mutes the other track with notes,
  // which amounts to a solo.
  manager().slots()[0].muted = true;
  EXPECT_EQ(press(chr('m')), Kind::Consumed);
  EXPECT_EQ(status(), "track 3: solo");
  EXPECT_FALSE(manager().slots()[0].muted);
  EXPECT_FALSE(manager().slots()[0].track_muted[2]);
  EXPECT_TRUE(manager().slots()[0].track_muted[5]);

  select(std::nullopt, std::nullopt);
  // Lowered and cleared by hand because the presses before have set both, and the next one is
  // judged by what it changes.
  state().ui.unsaved_changes = false;
  state().ui.status.clear();
  EXPECT_EQ(press(chr('s')), Kind::Consumed);  // no track: nothing but the flag
  EXPECT_EQ(status(), "");
  EXPECT_TRUE(state().ui.unsaved_changes);

  select(5, 0);
  // Removes the only note of track 5, which leaves that track empty. Undo restores the note but
  // not the selection, which the quantize step below relies on.
  EXPECT_EQ(press(code(KeyCodeKind::Delete)), Kind::Consumed);
  EXPECT_EQ(press(chr('u')), Kind::Consumed);
  EXPECT_EQ(status(), "Undo");
  EXPECT_EQ(times(0), (std::vector<std::uint64_t>{100, 200}));

  // The delete left track 6 without notes, so the selection moved to track 3.
  EXPECT_EQ(press(chr('q')), Kind::Consumed);
  EXPECT_EQ(route(), "/quantize");
  ASSERT_TRUE(state().ui.quantize_modal);
  EXPECT_EQ(state().ui.quantize_modal->target, app::QuantizeTarget::Track);
  EXPECT_EQ(state().ui.quantize_modal->track, 2u);

  // The quantize dialog is the current route by now, so the editor is reopened to show that it
  // declines letters and digits it has no use for.
  open_editor(0);
  EXPECT_EQ(press(chr('n')), Kind::NotConsumed);
  EXPECT_EQ(press(chr('1')), Kind::NotConsumed);
}

TEST_F(handlers_loops, ctrl_z_undoes_through_the_global_layer) {
  stopped(0, 1'000, {hit(2, 100), hit(2, 300)});
  open_editor(0);
  select(2, 1);
  // Pushes the single undo entry of this test, so the first Ctrl+Z uses up the history and the
  // second finds none.
  press(code(KeyCodeKind::Delete));
  const term::KeyEvent ctrl_z = chr('z', KeyModifiers::Control);
  // Ctrl+Z is offered to the global layer directly, not through press, which would skip that
  // layer.
  EXPECT_TRUE(app::handlers::try_global(state(), ctrl_z).is_consumed());
  EXPECT_EQ(status(), "Undo");
  EXPECT_EQ(times(0), (std::vector<std::uint64_t>{100, 300}));
  // Undo brings back the note but leaves the selection alone: note 1 was selected and deleted, and
  // the index is still 0.
  EXPECT_EQ(editor().selected_event, 0u);  // moved to the track's remaining note by the delete
  // Nothing left to undo: still consumed, nothing changes.
  state().ui.status.clear();
  EXPECT_TRUE(app::handlers::try_global(state(), ctrl_z).is_consumed());
  EXPECT_EQ(status(), "");
}

}  // namespace

namespace {

// Up from the loops row returns to a pad's chop view only when the pad is in
// chop mode and its sample has markers; then the chop view shows again.
TEST_F(handlers_loops, up_returns_to_the_chop_view_of_a_pad_with_markers) {
  // Serves only to link the pad with its markers; the test writes no file there.
  const std::filesystem::path sample = "/kit/chops.wav";
  state().services.drum_pads.pad(2).path = sample;
  trim::ChopMarkers markers;
  // One marker is enough for the sample to count as chopped, even at position 0.
  markers.markers[0] = 0;
  sample_type::PerFileMap<trim::ChopMarkers> chops;
  // The markers are looked up by sample path, so the key has to equal the path given to pad 2.
  chops.emplace(sample, markers);
  state().services.sample_types.restore_chop_overrides(std::move(chops));
  state().services.mixer.selected_channel = 2;
  state().ui.chop_mode[2] = true;
  state().ui.chop_view = false;  // the pads row's Down cleared it
  EXPECT_EQ(press(code(KeyCodeKind::Up)), Kind::Consumed);
  EXPECT_EQ(route(), "/pads/2/chop");
  EXPECT_TRUE(state().ui.chop_view);
  EXPECT_TRUE(state().ui.chop_mode[2]);

  // And the pads row leads back down and up, leaving its chop view.
  state().ui.selected_loop = 4;
  state().ui.selected_scene = 7;
  EXPECT_EQ(press(code(KeyCodeKind::Down)), Kind::Consumed);
  EXPECT_EQ(route(), "/loops/4");
  EXPECT_FALSE(state().ui.chop_view);
  // The root view this time, not the chop view. Up from there goes round to the scenes, which lie
  // below the loops.
  state().location.replace(Route::Pads{2, app::PadView::Root});
  EXPECT_EQ(press(code(KeyCodeKind::Up)), Kind::Consumed);
  EXPECT_EQ(route(), "/scenes/7");
}

}  // namespace
