/*
 * Turns key presses on the loops screen into changes to the loop slots, the selection and the
 * route. handle_loops picks the handler of the root panel or of the sequence editor, and both act
 * on the slot in `state.ui.selected_loop`. Recording, arming and undo go through the LoopManager
 * in the services, while mutes and a deleted note are written straight into the slot. The editor's
 * selection and its reposition mode live in `state.ui.sequence_editor` between presses, so a move
 * is a pair of calls: enter_reposition_mode snapshots the slot and remembers the note's time, and
 * exit_reposition_mode compares the two times.
 */
#include "app/handlers/loops.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "analytics/event/analytics_event.hpp"
#include "analytics/service/service.hpp"
#include "app/handlers/modals/copy_swap.hpp"
#include "app/handlers/row_layers.hpp"
#include "app/handlers/util.hpp"
#include "app/loops/sequence_editor.hpp"
#include "app/loops/transport.hpp"
#include "app/playback_port.hpp"
#include "labels/labels.hpp"
#include "loops/quantize_service.hpp"

namespace app::handlers::loops {
namespace {

using analytics::event::AnalyticsEvent;
using ::loops::LoopEvent;
using ::loops::LoopManager;
using ::loops::LoopSlot;
using ::loops::LoopState;
using ::loops::LoopTransition;
using term::KeyCodeKind;
using ui::loop_visualizer::SequenceEditorState;

constexpr std::size_t kSlots = ::loops::kSlotCount;
constexpr std::string_view kArmHint = "Press any pad [0-9] to begin recording";
constexpr std::string_view kRepositionHint = "reposition: [←→] move  [⇧←→] fine  [ENTER] done";

std::string loop_text(std::size_t slot, std::string_view what) {
  return fmt::format("loop {}: {}", labels::slot_label(slot), what);
}
std::string track_text(std::size_t track, std::string_view what) {
  return fmt::format("track {}: {}", labels::slot_label(track), what);
}

bool shift_held(const term::KeyEvent& key) { return term::has(key.modifiers, term::KeyModifiers::Shift); }

// Recording starts and stops are both handed this position, so a take is measured on one clock.
std::uint64_t session_position(AppState& state) { return playback_port(state).session_position(); }

// Does no range check: the caller must have `slot` below kSlots. The reference is live, so a later
// manager call changes what it shows.
LoopSlot& slot_at(AppState& state, std::size_t slot) { return state.services.loops.slots()[slot]; }

// Replaces the route instead of navigating, so stepping through the slots adds nothing for back()
// to walk through. The selection and the route's slot number are set together to keep them in
// step.
void select_loop(AppState& state, std::size_t slot, SlotView view) {
  state.ui.selected_loop = slot;
  state.location.replace(Route::Loops{static_cast<std::uint8_t>(slot), view});
}

// 'm' on a whole slot: an effectively muted slot comes back with every
// track; any other slot is muted.
void toggle_slot_mute(AppState& state, std::size_t slot) {
  LoopSlot& loop = slot_at(state, slot);
  // Muting sets only the slot's flag, but coming back clears the track flags too, since one left
  // set would keep its track silent. A pattern of single-track mutes is therefore not restored.
  if (loop.is_effectively_muted()) {
    loop.muted = false;
    loop.track_muted.fill(false);
    state.ui.status = loop_text(slot, "unmuted all");
  } else {
    loop.muted = true;
    state.ui.status = loop_text(slot, "muted");
  }
  state.ui.unsaved_changes = true;
}

// ---- Root route ----------------------------------------------------------------

void stop_recording_key(AppState& state) {
  const std::size_t selected = state.ui.selected_loop;
  const std::optional<std::size_t> committed = state.services.loops.stop_recording(session_position(state));
  // When nothing was committed, the transition is NoChange and the selected slot merely fills the
  // argument.
  util::apply_transition(state, committed ? LoopTransition::RecordingStopped : LoopTransition::NoChange,
                         committed.value_or(selected));
}

// Pairs with close_editor: the navigate here is what its back() undoes, and both keep the `open`
// flag in step with the route.
void open_editor(AppState& state, std::size_t slot) {
  state.ui.sequence_editor.open = true;
  state.location.navigate(Route::Loops{static_cast<std::uint8_t>(slot), SlotView::Editor});
}

// A Shift row: a cued slot goes back to stopped.
void uncue(AppState& state, std::size_t slot) {
  // This row may only take a cue away, so a slot in any other state returns before the toggle is
  // reached.
  if (!slot_at(state, slot).state.is<LoopState::Cued>()) return;
  state.services.loops.toggle_cue(slot);
  state.ui.status = loop_text(slot, "stopped");
}

// A digit means two things. With a recording running, the recording slot's own digit goes to the
// loop key logic and any other digit plays its pad. With none running, the digit is the loop key
// of its slot, whichever slot is selected.
void slot_digit(AppState& state, std::size_t slot) {
  const std::optional<std::size_t> recording = state.services.loops.recording_slot();
  if (recording) {
    // While a slot records, the other digits play their pads into the take.
    if (*recording == slot) {
      app::loops::handle_loop_key(slot, state);
    } else {
      util::trigger_pad(slot, state);
    }
    return;
  }
  const LoopState& before = slot_at(state, slot).state;
  // Has to be worked out before handle_loop_key: `before` is a reference into the slot and shows
  // the new state afterwards.
  const bool could_arm = before.is<LoopState::Empty>() || before.is<LoopState::Stopped>() || before.is<LoopState::Cued>();
  app::loops::handle_loop_key(slot, state);
  state.ui.unsaved_changes = true;
  // The hint appears only when this press did the arming. A slot that was already armed fails
  // `could_arm`, so pressing its digit again does not repeat the notification.
  if (could_arm && slot_at(state, slot).state.is_armed()) {
    state.ui.set_notification(std::string(kArmHint), state.now(), NotificationDuration::of_seconds(2));
  }
}

// Only the slots' own mute flags are involved. Leaving solo unmutes every slot, so mutes set
// before the solo do not come back; track mutes are not touched here.
void toggle_solo(AppState& state, std::size_t slot) {
  LoopManager& manager = state.services.loops;
  if (manager.is_loop_soloed(slot)) {
    for (LoopSlot& loop : manager.slots()) loop.muted = false;
    state.ui.status = loop_text(slot, "un-soloed");
  } else {
    manager.solo_loop(slot);
    state.ui.status = loop_text(slot, "soloed");
  }
  state.ui.unsaved_changes = true;
}

// Handles the characters of the root panel. Digits name their slot directly, while the letters
// work on the selected one. A letter whose condition fails, such as `q` on a slot without
// committed events, is still consumed and does nothing.
KeyDisposition root_char(AppState& state, const term::KeyEvent& key) {
  const std::size_t selected = state.ui.selected_loop;
  const term::KeyCode code = key.code;
  const bool has_events = slot_at(state, selected).state.is_committed();
  // The Shift rows come first: Shift+digit and the shifted symbols.
  if (const auto symbol = rows::shifted_symbol_slot(code)) {
    uncue(state, *symbol);
    return KeyDisposition::consumed();
  }
  if (const auto digit = rows::digit_slot(code)) {
    if (shift_held(key)) {
      uncue(state, *digit);
    } else {
      slot_digit(state, *digit);
    }
    return KeyDisposition::consumed();
  }
  LoopManager& manager = state.services.loops;
  switch (code.value()) {
    case U' ': app::loops::toggle_transport(state); break;
    // kSlots is added before the subtraction because the index is unsigned: from slot 0 this gives
    // (0 + kSlots - 1) % kSlots, the last slot, where 0 - 1 would wrap to a huge number.
    case U'[': select_loop(state, (selected + kSlots - 1) % kSlots, SlotView::Root); break;
    case U']': select_loop(state, (selected + 1) % kSlots, SlotView::Root); break;
    // The picker also opens on a slot that records; the copy itself then
    // refuses the take in progress.
    case U'c':
      if (has_events || slot_at(state, selected).state.is_recording()) modals::open_copy_loop(state, selected);
      break;
    case U'd':
      // The status and the unsaved mark depend on the manager's answer, so a refused duplicate
      // leaves both alone. `e` below works the same way.
      if (manager.duplicate(selected)) {
        state.ui.status = loop_text(selected, "duplicated");
        state.ui.unsaved_changes = true;
      }
      break;
    case U'e':
      if (manager.extend(selected)) {
        state.ui.status = loop_text(selected, "extended");
        state.ui.unsaved_changes = true;
      }
      break;
    case U'h':
      if (has_events) open_confirm_dialog(state, PendingAction::ShortenLoop{selected});
      break;
    case U'm': toggle_slot_mute(state, selected); break;
    case U'q':
      if (has_events) {
        util::open_quantize_modal(selected, state);
        state.location.navigate(Route::modal(ModalRoute::Quantize));
      }
      break;
    case U'r': {
      // The manager names the slot its transition concerns, and that slot is passed on rather than
      // the selection.
      const auto [transition, slot] = manager.handle_record_key(selected, session_position(state));
      util::apply_transition(state, transition, slot);
      break;
    }
    case U's': toggle_solo(state, selected); break;
    // Every other character is left to other layers.
    default: return KeyDisposition::not_consumed();
  }
  return KeyDisposition::consumed();
}

KeyDisposition handle_root(const term::KeyEvent& key, AppState& state) {
  const std::size_t selected = state.ui.selected_loop;
  LoopManager& manager = state.services.loops;
  switch (key.code.kind()) {
    case KeyCodeKind::Backspace:
    case KeyCodeKind::Delete:
      // Nothing is cleared here: the key only opens the confirmation, and only for a slot with
      // committed events.
      if (slot_at(state, selected).state.is_committed()) {
        util::open_loop_clear_confirm(selected, state);
        state.location.navigate(Route::modal(ModalRoute::Confirm));
      }
      return KeyDisposition::consumed();
    case KeyCodeKind::Enter:
      // A running recording takes Enter first, whichever slot is selected. The editor opens only
      // when nothing records and the selected slot has committed events.
      if (manager.recording_slot()) {
        stop_recording_key(state);
      } else if (slot_at(state, selected).state.is_committed()) {
        open_editor(state, selected);
      }
      return KeyDisposition::consumed();
    case KeyCodeKind::Up: rows::go_to_pads_layer(state); return KeyDisposition::consumed();
    case KeyCodeKind::Down:
      state.location.replace(Route::Scenes{static_cast<std::uint8_t>(state.ui.selected_scene), SlotView::Root});
      return KeyDisposition::consumed();
    case KeyCodeKind::Left: select_loop(state, (selected + kSlots - 1) % kSlots, SlotView::Root); return KeyDisposition::consumed();
    case KeyCodeKind::Right: select_loop(state, (selected + 1) % kSlots, SlotView::Root); return KeyDisposition::consumed();
    case KeyCodeKind::Esc: {
      const auto [transition, slot] = manager.handle_esc();
      util::apply_transition(state, transition, slot);
      return KeyDisposition::consumed();
    }
    case KeyCodeKind::Char: return root_char(state, key);
    default: return KeyDisposition::not_consumed();
  }
}

// ---- Sequence editor -----------------------------------------------------------

std::size_t track_note_count(const std::vector<LoopEvent>& events, std::size_t track) {
  return static_cast<std::size_t>(
      std::count_if(events.begin(), events.end(), [track](const LoopEvent& e) { return e.pad_index == track; }));
}

void select_note(SequenceEditorState& editor, std::size_t track, std::size_t note) {
  editor.selected_track = static_cast<std::uint8_t>(track);
  editor.selected_event = note;
}

// The first track with notes among `candidates` (in order), with its first
// or last note.
bool select_first_track_with_notes(SequenceEditorState& editor, const std::vector<LoopEvent>& events,
                                   const std::vector<std::size_t>& candidates, bool last_note) {
  for (const std::size_t track : candidates) {
    const std::size_t count = track_note_count(events, track);
    if (count == 0) continue;
    select_note(editor, track, last_note ? count - 1 : 0);
    return true;
  }
  return false;
}

// Steps to the previous note of the track, and from its first note to the last note of the nearest
// earlier track that has any. Without a selected track it does nothing.
void editor_left(SequenceEditorState& editor, const std::vector<LoopEvent>& events) {
  if (!editor.selected_track) return;
  if (editor.selected_event && *editor.selected_event > 0) {
    --*editor.selected_event;
    return;
  }
  const std::size_t track = *editor.selected_track;
  std::vector<std::size_t> candidates;
  // Runs up to k = kSlots, which is the starting track itself, as the last resort. If only that
  // track has notes, Left on its first note wraps to its last.
  for (std::size_t k = 1; k <= kSlots; ++k) candidates.push_back((track + kSlots - k) % kSlots);
  select_first_track_with_notes(editor, events, candidates, true);
}

void editor_right(SequenceEditorState& editor, const std::vector<LoopEvent>& events) {
  if (!editor.selected_track) return;
  const std::size_t track = *editor.selected_track;
  // Without a selected note the step starts at the second note, as the
  // first one counts as the one shown.
  const std::size_t next = editor.selected_event ? *editor.selected_event + 1 : 1;
  // Notes run from 0 to count - 1. In a track of 3 notes, note 1 leads to 2, while from note 2
  // `next` is 3 and the search moves on to the following tracks.
  if (next < track_note_count(events, track)) {
    editor.selected_event = next;
    return;
  }
  std::vector<std::size_t> candidates;
  for (std::size_t k = 1; k <= kSlots; ++k) candidates.push_back((track + k) % kSlots);
  select_first_track_with_notes(editor, events, candidates, false);
}

// Up (towards lower tracks) or Down (higher tracks); past the last track
// with notes the whole loop is selected again.
void editor_vertical(SequenceEditorState& editor, const std::vector<LoopEvent>& events, bool up) {
  std::vector<std::size_t> candidates;
  if (up) {
    // With no track selected, Up starts below kSlots and so tries the highest track first. From
    // track 3 the candidates are 2, 1 and 0. Unlike Left and Right, this does not wrap around.
    const std::size_t below = editor.selected_track.value_or(kSlots);
    // Tests t before lowering it, so track 0 is included and the unsigned counter is never used
    // after passing below zero.
    for (std::size_t t = below; t-- > 0;) candidates.push_back(t);
  } else {
    const std::size_t from = editor.selected_track ? *editor.selected_track + 1 : 0;
    for (std::size_t t = from; t < kSlots; ++t) candidates.push_back(t);
  }
  if (!select_first_track_with_notes(editor, events, candidates, false)) {
    editor.selected_track.reset();
    editor.selected_event.reset();
  }
}

// Puts `events` back into a committed slot in its own state kind. A slot in
// another state is left alone (false).
bool replace_committed_events(LoopSlot& slot, ::loops::SharedEvents events) {
  // Assigning the member in place keeps the rest of the state, such as the length of a playing
  // loop.
  if (auto* stopped = slot.state.get<LoopState::Stopped>()) {
    stopped->events = std::move(events);
  } else if (auto* cued = slot.state.get<LoopState::Cued>()) {
    cued->events = std::move(events);
  } else if (auto* playing = slot.state.get<LoopState::Playing>()) {
    playing->events = std::move(events);
  } else {
    return false;
  }
  return true;
}

// Deletes event `index` of the selected slot. Only a stopped, cued or
// playing loop changes. The refusal is decided before the undo snapshot, so
// a refused delete leaves the undo history as it was (taking and dropping a
// snapshot would lose the oldest entry of a full stack).
void delete_note(AppState& state, std::size_t slot, std::size_t index) {
  LoopManager& manager = state.services.loops;
  LoopSlot& loop = slot_at(state, slot);
  // Both tests are needed: is_committed() rules out takes still in progress, and the optional must
  // hold a value before its events are read.
  const std::optional<LoopState::Loop> committed = loop.state.loop();
  if (!loop.state.is_committed() || !committed) return;
  const std::vector<LoopEvent>& old_events = ::loops::events_of(committed->events);
  if (index >= old_events.size()) return;

  manager.save_state_for_undo(slot);
  // Edits a copy and shares that as a new list, so whoever still holds the old list sees it
  // unchanged.
  std::vector<LoopEvent> kept = old_events;
  kept.erase(kept.begin() + static_cast<std::ptrdiff_t>(index));
  const ::loops::SharedEvents shared = ::loops::share_events(std::move(kept));
  replace_committed_events(loop, shared);
  // A playing loop's events are also with the scheduler, which must be sent the new list or it
  // would go on with the deleted note. For a stopped or cued loop the slot alone is updated.
  if (const auto* playing = loop.state.get<LoopState::Playing>()) {
    manager.bridge().send({::loops::SchedulerUpdate::ReplaceEvents{
        ::loops::events_for_scheduler(loop, shared, playing->length), slot}});
  }
  state.ui.status = loop_text(slot, "note deleted");
  // Comes after the list has changed: the selected number may now lie past the last note of its
  // track.
  app::loops::sequence_editor_adjust_after_delete(state);
}

// What is deleted depends on the selection: the whole loop without a track, one note with a track
// and a note. A track without a note only gets a hint, since clearing a track is left to
// Shift+Delete.
void plain_delete(AppState& state, std::size_t slot) {
  SequenceEditorState& editor = state.ui.sequence_editor;
  state.ui.unsaved_changes = true;
  if (editor.repositioning) return;
  const LoopState& loop_state = slot_at(state, slot).state;
  if (loop_state.is<LoopState::Empty>() || loop_state.is<LoopState::Armed>() ||
      loop_state.is<LoopState::Recording>()) {
    state.ui.status = loop_text(slot, "no events to delete");
    return;
  }
  if (!editor.selected_track) {
    // Clears the loop unasked; undo brings it back.
    state.services.loops.clear(slot);
    state.ui.status = loop_text(slot, "all events cleared");
    editor = {};
    return;
  }
  const std::optional<std::vector<LoopEvent>> events = loop_state.all_events_including_uncommitted();
  // Translates the note's number within its track into its place in the whole list, which is what
  // delete_note expects.
  const std::optional<std::size_t> index = events ? editor.global_event_index(*events) : std::nullopt;
  if (!index) {
    state.ui.status = loop_text(slot, "select a note or use Shift+Del to clear track");
    return;
  }
  delete_note(state, slot, *index);
}

// Changes nothing itself; the dialog carries the slot and the track. An empty `track` means that
// no track was selected.
void shift_delete(AppState& state, std::size_t slot) {
  const SequenceEditorState& editor = state.ui.sequence_editor;
  if (editor.repositioning) return;
  std::optional<std::size_t> track;
  if (editor.selected_track) track = *editor.selected_track;
  open_confirm_dialog(state, PendingAction::ClearTracks{slot, track});
}

// Every track but `track` is muted and the slot itself unmuted.
void solo_track(AppState& state, std::size_t slot, std::size_t track) {
  // This is no toggle: a second press gives the same result, and the earlier track mutes are
  // overwritten. For track 2, only track_muted[2] ends up false. Marking the session as unsaved is
  // left to the callers.
  LoopSlot& loop = slot_at(state, slot);
  loop.muted = false;
  for (std::size_t t = 0; t < loop.track_muted.size(); ++t) loop.track_muted[t] = t != track;
  state.ui.status = track_text(track, "solo");
}

void editor_mute(AppState& state, std::size_t slot) {
  const std::optional<std::uint8_t> track = state.ui.sequence_editor.selected_track;
  if (!track) {
    toggle_slot_mute(state, slot);
    return;
  }
  LoopSlot& loop = slot_at(state, slot);
  // With the whole slot muted, flipping one track's flag would not make it heard. The key instead
  // brings the slot back with just this track sounding.
  if (loop.muted) {
    solo_track(state, slot, *track);
  } else {
    loop.track_muted[*track] = !loop.track_muted[*track];
    state.ui.status = track_text(*track, loop.track_muted[*track] ? "muted" : "unmuted");
  }
  state.ui.unsaved_changes = true;
}

void editor_undo(AppState& state) {
  SequenceEditorState& editor = state.ui.sequence_editor;
  // Ends the move without exit_reposition_mode, so an undone move is not reported as a
  // repositioned note. The origin is dropped too, or it could pass for the start of a later move.
  if (editor.repositioning) {
    editor.repositioning = false;
    editor.reposition_origin.reset();
  }
  undo_loop_edit(state);
}

void leave_reposition_mode(AppState& state, std::size_t slot) {
  // A note that ends where it began is not reported.
  if (exit_reposition_mode(slot, state)) state.ui.status = "note repositioned";
}

void close_editor(AppState& state) {
  state.ui.sequence_editor.open = false;
  state.location.back();
}

KeyDisposition editor_char(AppState& state, const term::KeyEvent& key, std::size_t slot) {
  SequenceEditorState& editor = state.ui.sequence_editor;
  switch (key.code.value()) {
    case U' ': app::loops::toggle_transport(state); break;
    case U'm': editor_mute(state, slot); break;
    case U's':
      if (editor.selected_track) solo_track(state, slot, *editor.selected_track);
      state.ui.unsaved_changes = true;
      break;
    case U'u': editor_undo(state); break;
    case U'q':
      // The key is consumed but opens nothing while a note is being moved.
      if (editor.repositioning) break;
      if (editor.selected_track) {
        util::open_track_quantize_modal(slot, *editor.selected_track, state);
      } else {
        util::open_quantize_modal(slot, state);
      }
      state.location.navigate(Route::modal(ModalRoute::Quantize));
      break;
    default: return KeyDisposition::not_consumed();
  }
  return KeyDisposition::consumed();
}

KeyDisposition handle_editor(const term::KeyEvent& key, AppState& state) {
  const std::size_t slot = state.ui.selected_loop;
  SequenceEditorState& editor = state.ui.sequence_editor;
  // Read once at the start, because leaving the mode clears the flag in the editor state while
  // this press is still being handled.
  const bool repositioning = editor.repositioning;
  // The list the selection keys walk; absent in a state without events.
  const std::optional<std::vector<LoopEvent>> events = slot_at(state, slot).state.all_events_including_uncommitted();
  switch (key.code.kind()) {
    case KeyCodeKind::Enter:
      if (repositioning) {
        leave_reposition_mode(state, slot);
      } else if (editor.selected_track && editor.selected_event) {
        enter_reposition_mode(slot, state);
      }
      return KeyDisposition::consumed();
    case KeyCodeKind::Esc:
      // Each Esc undoes one level: first the move, then the selection, then the editor itself.
      // Leaving from a move therefore takes three presses, where Tab needs one.
      if (repositioning) {
        leave_reposition_mode(state, slot);
      } else if (editor.selected_track) {
        editor.selected_track.reset();
        editor.selected_event.reset();
      } else {
        close_editor(state);
      }
      return KeyDisposition::consumed();
    case KeyCodeKind::Tab:
      // A move in progress ends (and is reported) before the editor closes,
      // so the next opening does not start in reposition mode.
      if (repositioning) leave_reposition_mode(state, slot);
      close_editor(state);
      return KeyDisposition::consumed();
    case KeyCodeKind::Left:
    case KeyCodeKind::Right: {
      const bool left = key.code.kind() == KeyCodeKind::Left;
      if (repositioning) {
        // In reposition mode the arrows move the note instead of the selection: -1 is earlier, 1
        // is later, and Shift asks for the fine step.
        app::loops::sequence_editor_reposition_event(state, left ? -1 : 1, shift_held(key));
      } else if (events) {
        left ? editor_left(editor, *events) : editor_right(editor, *events);
      }
      return KeyDisposition::consumed();
    }
    case KeyCodeKind::Up:
    case KeyCodeKind::Down:
      // Ignored during a move, since the selection has to stay on the note being moved.
      if (!repositioning && events) editor_vertical(editor, *events, key.code.kind() == KeyCodeKind::Up);
      return KeyDisposition::consumed();
    case KeyCodeKind::Delete:
    case KeyCodeKind::Backspace:
      if (shift_held(key)) {
        shift_delete(state, slot);
      } else {
        plain_delete(state, slot);
      }
      return KeyDisposition::consumed();
    case KeyCodeKind::Char: return editor_char(state, key, slot);
    default: return KeyDisposition::not_consumed();
  }
}

}  // namespace

void enter_reposition_mode(std::size_t slot, AppState& state) {
  if (slot >= kSlots) return;
  SequenceEditorState& editor = state.ui.sequence_editor;
  // The snapshot is taken before any arrow key can move the note, so undo has the old position to
  // return to.
  state.services.loops.save_state_for_undo(slot);
  if (const auto events = slot_at(state, slot).state.all_events_including_uncommitted()) {
    // Remembers where the note started, for exit_reposition_mode to compare with.
    if (const auto index = editor.global_event_index(*events)) editor.reposition_origin = (*events)[*index].timestamp_samples;
  }
  editor.repositioning = true;
  state.ui.status = std::string(kRepositionHint);
  analytics::service::track(AnalyticsEvent("note_reposition_started")
                                .prop("slot", slot)
                                .prop("channel", std::size_t{editor.selected_track.value_or(0)}));
}

// Returns true only if the selected note now has another time than at the start. The mode ends in
// every case, even when the slot is out of range or the note cannot be found.
bool exit_reposition_mode(std::size_t slot, AppState& state) {
  SequenceEditorState& editor = state.ui.sequence_editor;
  editor.repositioning = false;
  // Takes the origin and empties it in one step, so none of the early returns below can leave it
  // behind for the next move.
  const std::optional<std::uint64_t> origin = std::exchange(editor.reposition_origin, std::nullopt);
  if (slot >= kSlots || !origin) return false;
  const auto events = slot_at(state, slot).state.all_events_including_uncommitted();
  if (!events) return false;
  const std::optional<std::size_t> index = editor.global_event_index(*events);
  if (!index) return false;
  const std::uint64_t at = (*events)[*index].timestamp_samples;
  // With an origin of 48000, a note now at 44100 is reported as "earlier", one at 50000 as
  // "later", and one back at 48000 not at all.
  if (at == *origin) return false;
  analytics::service::track(AnalyticsEvent("note_repositioned")
                                .prop("slot", slot)
                                .prop("channel", std::size_t{editor.selected_track.value_or(0)})
                                .prop("direction", at < *origin ? "earlier" : "later"));
  return true;
}

bool undo_loop_edit(AppState& state) {
  // With nothing to undo, the status, the selection and the unsaved mark stay as they are. No slot
  // is passed: the manager decides what is restored.
  if (!state.services.loops.undo()) return false;
  state.ui.status = "Undo";
  // The restored list can hold fewer notes than the edited one, so the selection is adjusted here
  // as it is after a delete.
  app::loops::sequence_editor_adjust_after_delete(state);
  state.ui.unsaved_changes = true;
  return true;
}

KeyDisposition handle_loops(const Route::Loops& route, const term::KeyEvent& key, AppState& state) {
  // The handlers index the slots with `selected_loop` unchecked, so this test has to come before
  // both. Only the view is read from the route; the slot always comes from the UI state.
  if (state.ui.selected_loop >= kSlots) return KeyDisposition::not_consumed();
  switch (route.view) {
    case SlotView::Root: return handle_root(key, state);
    case SlotView::Editor: return handle_editor(key, state);
    default: return KeyDisposition::not_consumed();
  }
}

}  // namespace app::handlers::loops
