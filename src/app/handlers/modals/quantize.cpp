/*
 * Edits quantization values in the dialog's own state and copies them onto a loop slot, or one of
 * its tracks, as they change. Keys move between the rows, step the selected row's value or pick a
 * grid by digit. Value changes end in apply(), which saves an undo state, writes the values, sends
 * out the change and marks the session unsaved. Swing depends on the grid: where a grid takes
 * none, its row is skipped and its value is held at 50.
 */
#include "app/handlers/modals/quantize.hpp"

#include <utility>

#include "analytics/event/analytics_event.hpp"
#include "analytics/service/service.hpp"
#include "loops/quantize_controller.hpp"

namespace app::handlers::modals {
namespace {

using analytics::event::AnalyticsEvent;
using term::KeyCodeKind;

bool swings(const QuantizeModalState& modal) { return loops::swing_applies(modal.params.note_value); }

// The order is Grid, Swing, Shift and round again. When the grid takes no swing, Grid and Shift
// simply alternate.
QuantizeRow next_row(const QuantizeModalState& modal) {
  switch (modal.row) {
    case QuantizeRow::Grid: return swings(modal) ? QuantizeRow::Swing : QuantizeRow::Shift;
    case QuantizeRow::Swing: return QuantizeRow::Shift;
    case QuantizeRow::Shift: return QuantizeRow::Grid;
  }
  return QuantizeRow::Grid;
}

// Must mirror next_row(), skipping the swing row by the same test, or Up and Down would visit
// different rows.
QuantizeRow previous_row(const QuantizeModalState& modal) {
  switch (modal.row) {
    case QuantizeRow::Grid: return QuantizeRow::Shift;
    case QuantizeRow::Swing: return QuantizeRow::Grid;
    case QuantizeRow::Shift: return swings(modal) ? QuantizeRow::Swing : QuantizeRow::Grid;
  }
  return QuantizeRow::Grid;
}

void set_grid(QuantizeModalState& modal, loops::NoteValue grid) {
  modal.params.note_value = grid;
  // The value is reset, not just ignored: a swing of 62 is lost on moving to a grid without swing,
  // and returning to the earlier grid starts at 50.
  if (!loops::swing_applies(grid)) modal.params.swing_percent = 50;
}

// The selected row's value one step; false when the row has no value to
// change (the swing row of a grid without swing).
bool step_value(QuantizeModalState& modal, int direction) {
  switch (modal.row) {
    // Goes through set_grid() like the digit keys, so that stepping onto a grid without swing
    // resets the swing as well.
    case QuantizeRow::Grid: set_grid(modal, step_grid(modal.params.note_value, direction)); return true;
    case QuantizeRow::Swing:
      if (!swings(modal)) return false;
      modal.params.swing_percent = step_swing(modal.params.swing_percent, direction);
      return true;
    case QuantizeRow::Shift: modal.params.shift_ticks = step_shift(modal.params.shift_ticks, direction); return true;
  }
  return false;
}

// The edited values become the slot's (or the track's) quantization: one
// undo step, re-sent to the scheduler.
void apply(const QuantizeModalState& modal, AppState& state) {
  AnalyticsEvent event = AnalyticsEvent("quantize_params_adjusted")
                             .prop("slot", modal.loop)
                             .prop("note_value", grid_name(modal.params.note_value))
                             .prop("swing_percent", modal.params.swing_percent);
  // The shift is the one signed property (ticks earlier are negative), which
  // the builder's number steps do not take.
  event.properties()["shift_ticks"] = static_cast<int>(modal.params.shift_ticks);
  analytics::service::track(std::move(event));
  // The index checks come before the undo state is saved, so a slot or track out of range leaves
  // the loops and the unsaved flag untouched.
  if (modal.loop >= loops::kSlotCount) return;
  loops::LoopManager& manager = state.services.loops;
  loops::LoopSlot& slot = manager.slots()[modal.loop];
  if (modal.target == QuantizeTarget::Track) {
    if (modal.track >= loops::kTrackCount) return;
    // Saved before the values are written, so that undo finds the earlier ones; the same holds for
    // the whole-loop branch.
    manager.save_state_for_undo(modal.loop);
    // Only this track's entry changes; the loop's own parameters keep their values.
    slot.track_quantize_params[modal.track] = modal.params;
  } else {
    manager.save_state_for_undo(modal.loop);
    slot.loop_quantize_params = modal.params;
  }
  // Follows the write, because the call is given just the manager and the slot number, not the new
  // values.
  loops::notify_quantize_change(manager, modal.loop);
  state.ui.unsaved_changes = true;
}

void close(AppState& state) {
  // Worked out before the reset, as the text is built from the dialog's state. The values were
  // applied while editing, so closing with Esc takes nothing back.
  state.ui.status = quantize_close_status(*state.ui.quantize_modal);
  state.ui.quantize_modal.reset();
  state.location.back();
}

bool is_backward_tab(const term::KeyEvent& key) {
  return key.code.kind() == KeyCodeKind::BackTab ||
         (key.code.kind() == KeyCodeKind::Tab && term::has(key.modifiers, term::KeyModifiers::Shift));
}

}  // namespace

KeyDisposition quantize(const term::KeyEvent& key, AppState& state) {
  ServicePlaybackPort playback = playback_port(state);
  return quantize(key, state, playback);
}

KeyDisposition quantize(const term::KeyEvent& key, AppState& state, PlaybackPort& playback) {
  if (!state.ui.quantize_modal) {
    state.location.back();
    return KeyDisposition::consumed();
  }
  QuantizeModalState& modal = *state.ui.quantize_modal;
  const term::KeyCode code = key.code;
  const KeyCodeKind kind = code.kind();
  // Tested before the plain Tab below, which would otherwise also catch a Tab that carries Shift
  // and move the wrong way.
  if (is_backward_tab(key) || kind == KeyCodeKind::Up) {
    modal.row = previous_row(modal);
  } else if (kind == KeyCodeKind::Down || kind == KeyCodeKind::Tab) {
    modal.row = next_row(modal);
  } else if (kind == KeyCodeKind::Left || code.is_char(U'-')) {
    if (step_value(modal, -1)) apply(modal, state);
  } else if (kind == KeyCodeKind::Right || code.is_char(U'+') || code.is_char(U'=')) {
    if (step_value(modal, +1)) apply(modal, state);
  } else if (kind == KeyCodeKind::Char && grid_for_digit(code.value())) {
    // The dereference relies on the same lookup having succeeded in the branch condition.
    set_grid(modal, *grid_for_digit(code.value()));
    // A digit can take the swing away while its row is selected; the selection then moves to the
    // grid, as the arrows would no longer stop on that row.
    if (modal.row == QuantizeRow::Swing && !swings(modal)) modal.row = QuantizeRow::Grid;
    apply(modal, state);
  } else if (code.is_char(U' ')) {
    // Uses the slot the dialog is editing; a slot number out of range is ignored, as in apply().
    if (modal.loop < loops::kSlotCount) state.services.loops.toggle_play(modal.loop, playback.session_position());
  } else if (kind == KeyCodeKind::Enter || kind == KeyCodeKind::Esc) {
    close(state);
  }
  return KeyDisposition::consumed();
}

}  // namespace app::handlers::modals
