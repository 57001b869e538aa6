/*
 * Carries out the loop and scene edits that change or remove recorded material. The partial edits,
 * halving a loop and clearing one track, follow a fixed order: check, take the undo snapshot,
 * build a new event list, write it into the slot's current state, then bring the scheduler and the
 * master cycle up to date. Event lists are shared, so they are replaced and not altered in place.
 * Whole-slot clears are left to the loop manager, and a scene clear first silences the scene if it
 * is active.
 */
#include "app/handlers/modals/loop_actions.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "app/loops/sequence_editor.hpp"
#include "labels/labels.hpp"
#include "loops/quantize_controller.hpp"
#include "loops/quantize_service.hpp"
#include "scenes/manager.hpp"

namespace app::handlers::modals {
namespace {

using ::loops::LoopEvent;
using ::loops::LoopManager;
using ::loops::LoopSlot;
using ::loops::LoopState;
using ::loops::SchedulerUpdate;
using ::loops::SharedEvents;
using labels::slot_label;

std::string loop_text(std::size_t slot, std::string_view what) {
  return fmt::format("loop {}: {}", slot_label(slot), what);
}

void clear_editor_selection(AppState& state) {
  state.ui.sequence_editor.selected_track.reset();
  state.ui.sequence_editor.selected_event.reset();
}

// The events of `events` that `keep` accepts, in order, as a new shared list.
template <typename Keep>
SharedEvents filtered(const SharedEvents& events, Keep keep) {
  std::vector<LoopEvent> kept;
  for (const LoopEvent& event : ::loops::events_of(events)) {
    if (keep(event)) kept.push_back(event);
  }
  return ::loops::share_events(std::move(kept));
}

// False for a slot without a committed loop, which lets clear_tracks refuse empty slots and tracks
// without events with one test.
bool has_pad_events(const LoopState& state, std::size_t pad) {
  const std::optional<LoopState::Loop> loop = state.loop();
  if (!state.is_committed() || !loop) return false;
  const std::vector<LoopEvent>& events = ::loops::events_of(loop->events);
  return std::any_of(events.begin(), events.end(), [pad](const LoopEvent& e) { return e.pad_index == pad; });
}

}  // namespace

void shorten_loop(std::size_t slot, AppState& state) {
  if (slot >= ::loops::kSlotCount) return;
  LoopManager& manager = state.services.loops;
  LoopSlot& loop = manager.slots()[slot];
  const std::optional<LoopState::Loop> committed = loop.state.loop();
  // Refused before the snapshot: dropping a snapshot again afterwards would
  // have cost a full undo stack its oldest entry.
  if (!loop.state.is_committed() || !committed || committed->length <= 1) return;

  manager.save_state_for_undo(slot);
  // Integer division drops the odd frame: a length of 5 becomes 2. Lengths of 0 and 1 were refused
  // above, so the result is at least 1.
  const std::uint64_t length = committed->length / 2;
  // The new end is exclusive. When 1000 frames become 500, an event at 499 stays and one at 500
  // goes.
  const SharedEvents events =
      filtered(committed->events, [length](const LoopEvent& e) { return e.timestamp_samples < length; });
  if (auto* stopped = loop.state.get<LoopState::Stopped>()) {
    *stopped = LoopState::Stopped{events, length};
  } else if (auto* cued = loop.state.get<LoopState::Cued>()) {
    *cued = LoopState::Cued{length, events, cued->start_at};
  } else if (auto* playing = loop.state.get<LoopState::Playing>()) {
    // Changed field by field, unlike the two states above, so that the rest of the playing state
    // carries on.
    playing->events = events;
    playing->length = length;
  }
  // Runs after the slot holds its new length, so the master cycle is worked out from the halved
  // loop and not from the old one.
  manager.refresh_master_cycle_length(slot);
  // A playing loop has its events with the scheduler already, so list and length are replaced
  // together in one update; sent separately, the old length could briefly meet the new list.
  if (loop.state.is<LoopState::Playing>()) {
    manager.bridge().send(
        {SchedulerUpdate::ReplaceEventsAndLength{::loops::events_for_scheduler(loop, events, length), slot, length}});
  }
  state.ui.status = loop_text(slot, "shortened to 0.5x");
  state.ui.unsaved_changes = true;
}

void clear_loop(std::size_t slot, AppState& state) {
  state.services.loops.clear(slot);
  // Done here but not by clear_tracks without a pad, which empties the slot and leaves the
  // session's quantize settings alone.
  state.ui.quantize_params = ::loops::QuantizeParams{};
  state.ui.status = loop_text(slot, "cleared");
  // The selected track and event belonged to the content just removed.
  clear_editor_selection(state);
  state.ui.unsaved_changes = true;
}

void clear_tracks(std::size_t slot, std::optional<std::size_t> pad, AppState& state) {
  if (!pad) {
    state.services.loops.clear(slot);
    state.ui.status = loop_text(slot, "all events cleared");
    clear_editor_selection(state);
    state.ui.unsaved_changes = true;
    return;
  }
  // Built up front because two refusals use it: a slot out of range, and a pad without events.
  const std::string no_events = loop_text(slot, fmt::format("track {} has no events", slot_label(*pad)));
  if (slot >= ::loops::kSlotCount) {
    state.ui.status = no_events;
    return;
  }
  LoopManager& manager = state.services.loops;
  LoopSlot& loop = manager.slots()[slot];
  // Refused before the snapshot, so the undo history stays whole.
  if (!has_pad_events(loop.state, *pad)) {
    state.ui.status = no_events;
    return;
  }

  manager.save_state_for_undo(slot);
  // The check above proved there is a loop, so its optional can be read without another test.
  const SharedEvents events =
      filtered(loop.state.loop()->events, [pad](const LoopEvent& e) { return e.pad_index != *pad; });
  if (auto* stopped = loop.state.get<LoopState::Stopped>()) {
    stopped->events = events;
  } else if (auto* cued = loop.state.get<LoopState::Cued>()) {
    // The cue waits for an explicit start again.
    *cued = LoopState::Cued{cued->length, events, std::nullopt};
  } else if (auto* playing = loop.state.get<LoopState::Playing>()) {
    // The length stays as it is, so the scheduler gets just a new list, unlike in shorten_loop.
    playing->events = events;
    manager.bridge().send(
        {SchedulerUpdate::ReplaceEvents{::loops::events_for_scheduler(loop, events, playing->length), slot}});
  }
  manager.refresh_master_cycle_length(slot);
  state.ui.status = loop_text(slot, fmt::format("track {} cleared", slot_label(*pad)));

  if (*pad < ::loops::kTrackCount) {
    // The track follows the loop's quantize again: a second undo step.
    manager.save_state_for_undo(slot);
    // The snapshot before this line already has the events removed. The first undo therefore
    // brings back the track's quantize setting, and the second one its events.
    loop.track_quantize_params[*pad].reset();
    ::loops::notify_quantize_change(manager, slot);
  }
  // The loop still has its other tracks, so the editor's selection is adjusted here and not
  // dropped as it is for a whole clear.
  app::loops::sequence_editor_adjust_after_delete(state);
  state.ui.unsaved_changes = true;
}

void clear_scene(std::size_t scene, AppState& state) {
  // The port is a local that lives until the call returns, so the overload must not keep a
  // reference to it.
  ServicePlaybackPort playback = playback_port(state);
  clear_scene(scene, state, playback);
}

void clear_scene(std::size_t scene, AppState& state, PlaybackPort& playback) {
  ::scenes::SceneManager& scenes = state.services.scenes;
  if (scenes.active_scene == scene) {
    // The scene stops being active before its slot is wiped, and the empty mask, applied at the
    // current session position, asks for no loops. A scene that is not active leaves the playing
    // loops alone.
    scenes.active_scene.reset();
    state.services.loops.apply_scene(::scenes::LoopMask{}, playback.session_position());
  }
  if (scene < ::scenes::kSceneCount) scenes.scenes[scene] = ::scenes::SceneSlot{};
  state.ui.status = fmt::format("scene {}: cleared", slot_label(scene));
  state.ui.unsaved_changes = true;
}

}  // namespace app::handlers::modals
