// The quantize dialog: its openers, its keys (rows, steps, digits, audition,
// close) and what every change does to the loop slot, the undo stack, the
// scheduler and analytics.
#include "app/handlers/modals/quantize.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/handlers/util.hpp"
#include "app/transport_fixture.hpp"

namespace {

using app::QuantizeRow;
using app::QuantizeTarget;
using app::Route;
using loops::NoteValue;
using loops::QuantizeParams;
using loops_test::hit;
using term::KeyCode;
using term::KeyCodeKind;
using term::KeyModifiers;
using ::testing::ElementsAre;

term::KeyEvent chr(char32_t c) { return {KeyCode::character(c)}; }
term::KeyEvent code(KeyCodeKind kind, KeyModifiers m = KeyModifiers::None) { return {KeyCode::of(kind), m}; }

class handlers_quantize : public transport_test::TransportFixture {
 protected:
  // Slot 0 holds a stopped loop with two hits, one at its start on pad 0 and one a quarter of the
  // way in on pad 2. The updates this setup sends are thrown away, so that sent() shows only what
  // a test causes.
  handlers_quantize() {
    state().location.replace(Route::Loops{0, app::SlotView::Root});
    stopped(0, 88'200, {hit(0, 0), hit(2, 22'050)});
    (void)take_updates();
  }
  // Keys go straight to the dialog's handler, past the global layer. Each one must be consumed,
  // even those that change nothing, such as 8 and 0.
  void press(const term::KeyEvent& key) {
    EXPECT_TRUE(app::handlers::modals::quantize(key, state(), playback).is_consumed());
  }
  // Sets route and state by hand instead of using an opener, which would quantize a fresh slot and
  // leave an undo step. The counts in the tests below thus start from zero.
  void open(QuantizeParams params, QuantizeRow row = QuantizeRow::Grid) {
    state().location.navigate(Route::modal(app::ModalRoute::Quantize));
    state().ui.quantize_modal = app::QuantizeModalState{QuantizeTarget::Loop, 0, 0, row, params};
  }
  app::QuantizeModalState& modal() { return *state().ui.quantize_modal; }
};

// Opening on a target without settings is already an edit: the session defaults are stored for it
// and applied, as one undo step. Only the chosen track gets them, the loop's own settings stay
// unset.
TEST_F(handlers_quantize, openers_quantize_a_slot_or_track_for_the_first_time_with_the_session_defaults) {
  state().ui.quantize_params = {NoteValue::Note1_8, 60, -2};
  app::handlers::util::open_track_quantize_modal(0, 2, state());
  ASSERT_TRUE(state().ui.quantize_modal);
  EXPECT_EQ(modal(), (app::QuantizeModalState{QuantizeTarget::Track, 0, 2, QuantizeRow::Grid, {NoteValue::Note1_8, 60, -2}}));
  EXPECT_EQ(status(), "Quantize");
  const loops::LoopSlot& slot = manager().slots()[0];
  EXPECT_EQ(slot.track_quantize_params[2], (QuantizeParams{NoteValue::Note1_8, 60, -2}));
  EXPECT_FALSE(slot.loop_quantize_params);
  EXPECT_EQ(manager().undo_stack().size(), 1u);
  // The update carries both of the slot's events although just one track was quantized, because a
  // slot's events are replaced as a whole.
  EXPECT_THAT(sent(), ElementsAre("ReplaceEvents slot=0 events=2"));

  // A second opening finds the settings and changes nothing.
  app::handlers::util::open_track_quantize_modal(0, 2, state());
  EXPECT_EQ(manager().undo_stack().size(), 1u);
  EXPECT_THAT(sent(), ElementsAre());

  // The loop has settings of its own now, so the opener shows these rather than the session
  // defaults, and the undo stack stays at the one step from the track.
  manager().slots()[0].loop_quantize_params = QuantizeParams{NoteValue::Off, 50, 3};
  app::handlers::util::open_quantize_modal(0, state());
  EXPECT_EQ(modal().target, QuantizeTarget::Loop);
  EXPECT_EQ(modal().params, (QuantizeParams{NoteValue::Off, 50, 3}));
  EXPECT_EQ(manager().undo_stack().size(), 1u);
}

// Every case opens the dialog anew, so none depends on the one before.
TEST_F(handlers_quantize, keys_move_rows_and_step_values) {
  struct Case {
    std::string name;
    QuantizeParams start;
    QuantizeRow row;
    term::KeyEvent key;
    QuantizeParams expected;
    QuantizeRow expected_row;
  };
  // The swing of 55 is deliberately not the neutral 50, so that a grid step which resets swing can
  // be told from one that keeps it.
  const QuantizeParams sixteenth{NoteValue::Note1_16, 55, 0};
  const QuantizeParams quarter{NoteValue::Note1_4, 50, 0};
  // Swing runs from 50 to 75 and shift from -47 to 47, and both stop at their ends, while the grid
  // wraps around. Stored values may lie outside: swing 0 stepped left gives 50 and not a
  // wrapped-around large number, and shift -128 stepped left gives -47. A grid without swing, such
  // as 1/4, sets it back to 50 and skips its row; a cursor standing there moves to the grid.
  const std::vector<Case> cases = {
      {"Down from the grid to swing", sixteenth, QuantizeRow::Grid, code(KeyCodeKind::Down), sixteenth, QuantizeRow::Swing},
      {"Tab from swing to shift", sixteenth, QuantizeRow::Swing, code(KeyCodeKind::Tab), sixteenth, QuantizeRow::Shift},
      {"Down skips swing on 1/4", quarter, QuantizeRow::Grid, code(KeyCodeKind::Down), quarter, QuantizeRow::Shift},
      {"Up from shift skips swing on 1/4", quarter, QuantizeRow::Shift, code(KeyCodeKind::Up), quarter, QuantizeRow::Grid},
      {"BackTab from the grid to shift", sixteenth, QuantizeRow::Grid, code(KeyCodeKind::BackTab), sixteenth, QuantizeRow::Shift},
      {"Shift+Tab from shift to swing", sixteenth, QuantizeRow::Shift, code(KeyCodeKind::Tab, KeyModifiers::Shift), sixteenth, QuantizeRow::Swing},
      {"Right on OFF wraps to 1/4", {NoteValue::Off, 50, 0}, QuantizeRow::Grid, code(KeyCodeKind::Right), quarter, QuantizeRow::Grid},
      {"Left on 1/4 wraps to OFF", quarter, QuantizeRow::Grid, code(KeyCodeKind::Left), {NoteValue::Off, 50, 0}, QuantizeRow::Grid},
      {"a grid step to 1/16T resets swing", sixteenth, QuantizeRow::Grid, chr('='), {NoteValue::Triplet1_16, 50, 0}, QuantizeRow::Grid},
      {"Right on swing at 75 stays", {NoteValue::Note1_8, 75, 0}, QuantizeRow::Swing, code(KeyCodeKind::Right), {NoteValue::Note1_8, 75, 0}, QuantizeRow::Swing},
      {"- on swing at 50 stays", {NoteValue::Note1_8, 50, 0}, QuantizeRow::Swing, chr('-'), {NoteValue::Note1_8, 50, 0}, QuantizeRow::Swing},
      {"a stored swing of 0 steps down into range, not around", {NoteValue::Note1_8, 0, 0}, QuantizeRow::Swing, code(KeyCodeKind::Left), {NoteValue::Note1_8, 50, 0}, QuantizeRow::Swing},
      {"a stored swing of 255 steps up to 75", {NoteValue::Note1_8, 255, 0}, QuantizeRow::Swing, chr('+'), {NoteValue::Note1_8, 75, 0}, QuantizeRow::Swing},
      {"Left on shift at -47 stays", {NoteValue::Note1_8, 50, -47}, QuantizeRow::Shift, code(KeyCodeKind::Left), {NoteValue::Note1_8, 50, -47}, QuantizeRow::Shift},
      {"a stored shift of -128 steps into range", {NoteValue::Note1_8, 50, -128}, QuantizeRow::Shift, code(KeyCodeKind::Left), {NoteValue::Note1_8, 50, -47}, QuantizeRow::Shift},
      {"Right on shift at 47 stays", {NoteValue::Note1_8, 50, 47}, QuantizeRow::Shift, code(KeyCodeKind::Right), {NoteValue::Note1_8, 50, 47}, QuantizeRow::Shift},
      {"2 sets 1/4 and resets swing, leaving the swing row", {NoteValue::Note1_8, 60, 0}, QuantizeRow::Swing, chr('2'), quarter, QuantizeRow::Grid},
      {"5 sets 1/16 and keeps swing", {NoteValue::Note1_8, 60, 0}, QuantizeRow::Swing, chr('5'), {NoteValue::Note1_16, 60, 0}, QuantizeRow::Swing},
      {"1 is OFF", sixteenth, QuantizeRow::Grid, chr('1'), {NoteValue::Off, 50, 0}, QuantizeRow::Grid},
      {"8 does nothing", sixteenth, QuantizeRow::Grid, chr('8'), sixteenth, QuantizeRow::Grid},
      {"0 does nothing", sixteenth, QuantizeRow::Grid, chr('0'), sixteenth, QuantizeRow::Grid},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    open(c.start, c.row);
    press(c.key);
    ASSERT_TRUE(state().ui.quantize_modal);
    EXPECT_EQ(modal().params, c.expected);
    EXPECT_EQ(modal().row, c.expected_row);
  }
}

// Six keys, four changes: 3 sets 1/8, Down goes to swing, Right twice makes 50 into 52, Down goes
// to shift, and Left makes 0 into -1.
TEST_F(handlers_quantize, every_change_is_applied_at_once_as_one_undo_step) {
  open({NoteValue::Note1_16, 50, 0});
  // Cleared first, so that the flag found below can only come from the keys.
  state().ui.unsaved_changes = false;
  for (const auto& key : {chr('3'), code(KeyCodeKind::Down), code(KeyCodeKind::Right), code(KeyCodeKind::Right),
                          code(KeyCodeKind::Down), code(KeyCodeKind::Left)}) {
    press(key);
  }
  EXPECT_EQ(manager().slots()[0].loop_quantize_params, (QuantizeParams{NoteValue::Note1_8, 52, -1}));
  EXPECT_EQ(manager().undo_stack().size(), 4u);  // four value changes, no row moves
  EXPECT_TRUE(state().ui.unsaved_changes);
  // Each value change is sent to the scheduler on its own; the row moves send nothing, just as
  // they leave no undo step and no analytics event.
  EXPECT_EQ(sent().size(), 4u);
  const auto events = analytics.take_tracks();
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events.back().name(), "quantize_params_adjusted");
  EXPECT_EQ(events.back().properties().at("note_value"), "1/8");
  EXPECT_EQ(events.back().properties().at("swing_percent"), 52);
  EXPECT_EQ(events.back().properties().at("shift_ticks"), -1);
  EXPECT_EQ(events.back().properties().at("slot"), 0);
  // Undo goes back one change at a time.
  ASSERT_TRUE(manager().undo());
  // Only the last change, the shift, is taken back. Swing stays at 52 because each of its two
  // steps has an undo entry of its own.
  EXPECT_EQ(manager().slots()[0].loop_quantize_params, (QuantizeParams{NoteValue::Note1_8, 52, 0}));
}

// Enter and Esc close alike: changes were applied as they were made, so there is nothing left to
// accept or to drop.
TEST_F(handlers_quantize, closing_names_what_was_set) {
  struct Case {
    app::QuantizeModalState modal;
    term::KeyEvent key;
    std::string status;
  };
  // Numbers in the text start at one, so slot 0 is Loop 1 and track 2 is Track 3. The tenth slot,
  // index 9, is shown as 0. With the grid OFF, swing and shift are still named.
  const std::vector<Case> cases = {
      {{QuantizeTarget::Track, 0, 2, QuantizeRow::Grid, {NoteValue::Note1_16, 55, -2}}, code(KeyCodeKind::Enter),
       "Quantize Loop 1 - Track 3: 1/16 (swing 55%, shift -2)"},
      {{QuantizeTarget::Loop, 9, 0, QuantizeRow::Shift, {NoteValue::Triplet1_32, 50, 5}}, code(KeyCodeKind::Esc),
       "Quantize Loop 0: 1/32T (swing 50%, shift 5)"},
      {{QuantizeTarget::Loop, 0, 0, QuantizeRow::Grid, {NoteValue::Off, 50, 0}}, code(KeyCodeKind::Esc),
       "Quantize Loop 1: OFF (swing 50%, shift 0)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    state().location.navigate(Route::modal(app::ModalRoute::Quantize));
    state().ui.quantize_modal = c.modal;
    press(c.key);
    EXPECT_EQ(status(), c.status);
    EXPECT_FALSE(state().ui.quantize_modal);
    EXPECT_EQ(state().location.current().path(), "/loops/0");
  }
  EXPECT_EQ(manager().undo_stack().size(), 0u);  // closing applies nothing
}

// The dialog's route can be current while its state is missing. The handler then must not touch
// the empty optional: 3 would otherwise set 1/8, but here it just leads back and no undo step
// appears.
TEST_F(handlers_quantize, without_its_state_a_key_only_goes_back) {
  state().location.navigate(Route::modal(app::ModalRoute::Quantize));
  press(chr('3'));
  EXPECT_EQ(state().location.current().path(), "/loops/0");
  EXPECT_EQ(manager().undo_stack().size(), 0u);
}

TEST_F(handlers_quantize, space_auditions_the_loop_at_the_session_clock) {
  // A position other than zero shows that the loop starts at the session's clock and not at the
  // beginning of time.
  playback.position = 7'000;
  open({NoteValue::Note1_16, 50, 0});
  press(chr(' '));
  const auto* playing = slot_state(0).get<loops::LoopState::Playing>();
  ASSERT_NE(playing, nullptr);
  EXPECT_EQ(playing->start_position, 7'000u);
  // The same key stops the audition again, and the dialog takes it both times.
  press(chr(' '));
  EXPECT_FALSE(slot_state(0).is<loops::LoopState::Playing>());
}

}  // namespace
