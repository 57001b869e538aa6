/*
 * Moves loops and scenes on by one tick, comparing the session clock's instant with the start
 * times and take lengths held by the loop and scene managers. Cued slots are started first, then a
 * take that has run its length is stopped, then at most one scene is stopped or launched. The slot
 * and take steps share one position and one instant, so what they start in a tick lines up.
 */
#include "app/engine_tick.hpp"

#include <optional>

#include "app/scenes/launch.hpp"
#include "app/state.hpp"
#include "loops/quantize_service.hpp"
#include "loops/recorder.hpp"

namespace app {
namespace {

using loops::LoopState;

void start_due_cued_slots(loops::LoopManager& manager, std::uint64_t position, loops::Instant now) {
  loops::LoopEffects starts;
  for (loops::LoopSlot& slot : manager.slots()) {
    const auto* cued = slot.state.get<LoopState::Cued>();
    // A cued slot without a start instant keeps waiting; one whose instant equals now starts.
    if (cued == nullptr || !cued->start_at || *cued->start_at > now) continue;
    // Copied out before the assignment below, which replaces the Cued state that `cued` points
    // into.
    const loops::SharedEvents events = cued->events;
    const std::uint64_t length = cued->length;
    slot.state = LoopState::Playing{position, now, events, length, /*was_cued=*/true};
    starts.push_back(loops::SchedulerUpdate::Register{loops::events_for_scheduler(slot, events, length), slot.index,
                                                      length, std::nullopt});
  }
  manager.bridge().send(std::move(starts));
}

// The start of a take that the tick may end: a fresh recording, or an
// overdub begun without playback.
std::optional<loops::Instant> stoppable_take_start(const loops::LoopSlot& slot) {
  if (const auto* recording = slot.state.get<LoopState::Recording>()) return recording->started_at;
  if (const auto* overdub = slot.state.get<LoopState::OverdubRecording>(); overdub && !overdub->start_position) {
    return overdub->started_at;
  }
  return std::nullopt;
}

void stop_take_at_quantized_length(AppState& state, std::uint64_t position, loops::Instant now) {
  loops::LoopManager& manager = state.services.loops;
  const std::optional<std::size_t> recording = manager.recording_slot();
  if (!recording) return;
  const std::optional<loops::Instant> started_at = stoppable_take_start(manager.slots()[*recording]);
  if (!started_at) return;
  const std::optional<loops::QuantizedDuration> quantized = loops::get_quantized_duration(manager, *started_at, now);
  // A subdivision length does not end the take, which runs on until a later tick finds another
  // length.
  if (!quantized || quantized->is_subdivision) return;
  // Compared in frames, not time: at 48000 Hz with a limit of 48000, a take 0.9 s old has 43200
  // frames and goes on, and at 1 s it is stopped.
  if (loops::frames_in(now - *started_at, manager.sample_rate()) < quantized->overrun_limit) return;
  // The manager's commit makes the first loop the master (its cycle sent
  // before the loop) and plays the committed loop at once.
  (void)manager.stop_recording(position);
  state.ui.status = "loop: auto-stopped (matched length)";
}

void switch_due_scenes(AppState& state, PlaybackPort& playback) {
  scenes::SceneManager& manager = state.services.scenes;
  const loops::Instant now = state.services.loops.clock().now();
  const auto due = [&](std::size_t index) {
    const std::optional<scenes::SceneInstant> at = manager.scenes[index].state.cued_at();
    return at && *at <= now;
  };
  if (manager.active_scene && due(*manager.active_scene)) {
    app::scenes::stop_active_scene(state, playback);
    return;
  }
  for (std::size_t index = 0; index < scenes::kSceneCount; ++index) {
    // An empty active_scene equals no index, so without an active scene none is skipped.
    if (manager.active_scene == index || !due(index)) continue;
    app::scenes::launch_scene(state, playback, index);
    // One launch per tick: another due scene is looked at again on the next tick.
    return;
  }
}

}  // namespace

// Runs the tick on the port made from the application's own services; the other overload takes the
// port from its caller.
void advance_transport(AppState& state) {
  ServicePlaybackPort playback = playback_port(state);
  advance_transport(state, playback);
}

void advance_transport(AppState& state, PlaybackPort& playback) {
  const std::uint64_t position = playback.session_position();
  const loops::Instant now = state.services.loops.clock().now();
  start_due_cued_slots(state.services.loops, position, now);
  stop_take_at_quantized_length(state, position, now);
  switch_due_scenes(state, playback);
}

}  // namespace app
