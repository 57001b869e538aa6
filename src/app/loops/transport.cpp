/*
 * Turns the transport and slot keys into loop manager calls, choosing by the slots' states. The
 * toggle asks whether a slot plays and passes control to stop_transport or start_transport, whose
 * false result makes it stop all samples instead. The short overloads build a port on the state's
 * playback service and forward to the overloads that do the work. Status text comes from the state
 * found before a call or from the call's result.
 */
#include "app/loops/transport.hpp"

#include <fmt/format.h>

#include <optional>

#include "app/state.hpp"
#include "labels/labels.hpp"

namespace app::loops {
namespace {

// The lowest slot whose state is S.
template <typename S>
std::optional<std::size_t> lowest_slot_in(const LoopManager& manager) {
  for (const LoopSlot& slot : manager.slots()) {
    if (slot.state.is<S>()) return slot.index;
  }
  return std::nullopt;
}

void cue_every_stopped_slot(LoopManager& manager) {
  for (const LoopSlot& slot : manager.slots()) {
    // The call is a toggle, so it goes to stopped slots alone; slots in other states keep theirs.
    if (slot.state.is<LoopState::Stopped>()) manager.toggle_cue(slot.index);
  }
}

std::string playing_text(std::size_t started) { return fmt::format("{} loops playing", started); }

}  // namespace

void toggle_transport(AppState& state) {
  ServicePlaybackPort playback = playback_port(state);
  toggle_transport(state, playback);
}

void toggle_transport(AppState& state, PlaybackPort& playback) {
  if (state.services.loops.is_any_playing()) {
    stop_transport(state, playback);
    return;
  }
  // A playing slot was ruled out above, so false here means there was nothing to start.
  if (!start_transport(state, playback)) {
    playback.stop_all();
    state.ui.status = "stopped all";
  }
}

bool start_transport(AppState& state) {
  ServicePlaybackPort playback = playback_port(state);
  return start_transport(state, playback);
}

bool start_transport(AppState& state, PlaybackPort& playback) {
  LoopManager& manager = state.services.loops;
  if (manager.is_any_playing()) return false;
  // Loops already cued are taken as the choice: with slot 0 cued and slot 1 stopped, slot 0 starts
  // alone; with both stopped, both are cued and start.
  if (!manager.is_any_cued()) cue_every_stopped_slot(manager);

  if (manager.is_any_cued()) {
    // One reading serves the cued loops and the overdub, so both are given the same start
    // position.
    const std::uint64_t now = playback.session_position();
    const std::size_t started = manager.play_all_cued(now);
    // With cued loops an overdub goes before a recording: if slot 2 is armed and slot 5 is armed
    // for overdub, slot 5 starts and slot 2 stays armed.
    if (const auto overdub = lowest_slot_in<LoopState::ArmedOverdub>(manager)) {
      state.ui.status =
          manager.start_overdub_playback(*overdub, now)
              ? fmt::format("{}, loop {}: overdubbing", playing_text(started), labels::slot_label(*overdub))
              : playing_text(started);
    } else if (const auto armed = lowest_slot_in<LoopState::Armed>(manager)) {
      manager.start_armed_recording(*armed);
      state.ui.status = fmt::format("{}, loop {}: recording", playing_text(started), labels::slot_label(*armed));
    } else {
      state.ui.status = playing_text(started);
    }
    return true;
  }

  // Without cued loops the order is the other way round: slots 2 and 5 from the case above would
  // now start the recording in slot 2.
  if (const auto armed = lowest_slot_in<LoopState::Armed>(manager)) {
    manager.start_armed_recording(*armed);
    state.ui.status = fmt::format("loop {}: recording", labels::slot_label(*armed));
    return true;
  }
  if (const auto overdub = lowest_slot_in<LoopState::ArmedOverdub>(manager)) {
    if (manager.start_overdub_playback(*overdub, playback.session_position())) {
      state.ui.status = fmt::format("loop {}: overdubbing", labels::slot_label(*overdub));
    }
    // True even when the overdub was refused, which keeps toggle_transport from going on to stop
    // all samples; the status line then stays unchanged.
    return true;
  }
  return false;
}

void stop_transport(AppState& state) {
  ServicePlaybackPort playback = playback_port(state);
  stop_transport(state, playback);
}

void stop_transport(AppState& state, PlaybackPort& playback) {
  LoopManager& manager = state.services.loops;
  // Leaving here also skips stop_all, so samples that sound without a playing loop go on.
  if (!manager.is_any_playing()) return;
  const std::size_t cued = manager.stop_all_to_cued();
  playback.stop_all();
  state.ui.status = fmt::format("{} loops cued, playback stopped", cued);
}

void handle_loop_key(std::size_t slot, AppState& state) {
  ServicePlaybackPort playback = playback_port(state);
  handle_loop_key(slot, state, playback);
}

void handle_loop_key(std::size_t slot, AppState& state, PlaybackPort& playback) {
  if (slot >= kSlotCount) return;
  LoopManager& manager = state.services.loops;
  const std::uint64_t now = playback.session_position();
  const std::string label = labels::slot_label(slot);
  // A reference into the manager's slots, not a copy: after a manager call it may show the new
  // state. The chain below therefore finishes its tests before the one call it makes.
  const LoopState& before = manager.slots()[slot].state;

  std::string text;
  if (before.is<LoopState::Empty>()) {
    // A refused arm says why instead of claiming the slot is armed.
    const core::Result<void> armed = manager.arm(slot);
    text = armed ? fmt::format("loop {}: armed", label) : fmt::format("loop {}: {}", label, armed.error().message());
  } else if (before.is<LoopState::Armed>()) {
    manager.cancel_arm(slot);
    text = fmt::format("loop {}: cancelled", label);
  } else if (before.is<LoopState::ArmedOverdub>()) {
    manager.cancel_arm(slot);
    text = fmt::format("loop {}: overdub cancelled", label);
  } else if (before.is<LoopState::Recording>()) {
    (void)manager.stop_recording(now);
    text = fmt::format("loop {}: stopped", label);
  } else if (before.is<LoopState::OverdubRecording>()) {
    (void)manager.stop_recording(now);
    text = fmt::format("loop {}: overdub complete", label);
  } else if (before.is<LoopState::Stopped>()) {
    manager.toggle_play(slot, now);
    text = fmt::format("loop {}: playing", label);
  } else if (before.is<LoopState::Cued>()) {
    manager.toggle_play(slot, now);
    text = fmt::format("loop {}: queued", label);
  } else {
    // States not tested above, playing among them, end here.
    manager.toggle_play(slot, now);
    text = fmt::format("loop {}: stopped", label);
  }
  state.ui.status = std::move(text);
}

}  // namespace app::loops
