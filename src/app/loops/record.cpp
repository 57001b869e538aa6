/*
 * Stamps a pad hit with its time and stores it in a loop slot. A slot already recording takes
 * precedence; only without one does the hit start the lowest armed slot. Take times come from the
 * manager's clock, while the playback session position, read in the same call, marks where a newly
 * started overdub and the cued loops begin. Overdub hits go two ways: as played into the take, and
 * quantized, if a setting applies, to the scheduler.
 */
#include "app/loops/record.hpp"

#include <utility>
#include <vector>

#include "app/loops/grid.hpp"
#include "app/state.hpp"
#include "loops/quantize_service.hpp"
#include "loops/recorder.hpp"

namespace app::loops {
namespace {

constexpr std::uint8_t kHitVelocity = 127;

// The setting an overdub hit of `pad` is quantized with: the pad's own,
// else the slot's, else none.
std::optional<QuantizeParams> hit_quantize_params(const LoopSlot& slot, std::uint8_t pad) {
  // The range check keeps pads without a track away from the index; they use the slot's setting.
  if (pad < kTrackCount && slot.track_quantize_params[pad]) return slot.track_quantize_params[pad];
  return slot.loop_quantize_params;
}

void send_overdub_hit(const LoopManager& manager, const LoopSlot& slot, LoopEvent event, std::uint64_t length) {
  if (const std::optional<QuantizeParams> params = hit_quantize_params(slot, event.pad_index)) {
    const std::uint64_t at = event.timestamp_samples;
    event.timestamp_samples = quantize_event(at, length, cycle_samples_per_beat(slot, length), *params);
    // The time as played is kept beside the quantized one.
    event.original_timestamp_samples = at;
  }
  manager.bridge().send({SchedulerUpdate::InsertEvent{std::move(event), slot.index}});
}

// Adds the hit to the take of a recording slot.
void record_into(LoopManager& manager, LoopSlot& slot, LoopEvent event, Instant now) {
  if (auto* recording = slot.state.get<LoopState::Recording>()) {
    event.timestamp_samples = frames_in(now - recording->started_at, manager.sample_rate());
    recording->take.push_back(std::move(event));
    return;
  }
  auto& overdub = *slot.state.get<LoopState::OverdubRecording>();
  const std::uint64_t elapsed = frames_in(now - overdub.started_at, manager.sample_rate());
  // With a length of 48000, a hit 100000 frames into the take lands at 4000, in the third pass.
  // The zero check avoids a division by zero.
  event.timestamp_samples = overdub.length == 0 ? elapsed : elapsed % overdub.length;
  // Copied, not moved, because the event is still needed for the scheduler below.
  overdub.take.push_back(event);
  send_overdub_hit(manager, slot, std::move(event), overdub.length);
}

// The first hit of an armed slot starts its take.
void start_take(LoopManager& manager, LoopSlot& slot, LoopEvent event, std::uint64_t now_frames, Instant now) {
  // Must run before slot.state is replaced below, while the armed state is still there to save.
  manager.save_state_for_undo(slot.index);
  event.timestamp_samples = 0;
  if (const auto* armed = slot.state.get<LoopState::ArmedOverdub>()) {
    // Both values are copied out because assigning slot.state ends the state that armed points to,
    // and Register needs them afterwards.
    const SharedEvents events = armed->events;
    const std::uint64_t length = armed->length;
    slot.state = LoopState::OverdubRecording{now_frames, {std::move(event)}, now, events, length};
    manager.bridge().send(
        {SchedulerUpdate::Register{events_for_scheduler(slot, events, length), slot.index, length, std::nullopt}});
  } else {
    slot.state = LoopState::Recording{{std::move(event)}, now};
  }
  manager.play_all_cued(now_frames);
}

std::optional<std::size_t> lowest_armed_slot(const LoopManager& manager) {
  for (const LoopSlot& slot : manager.slots()) {
    if (slot.state.is_armed()) return slot.index;
  }
  return std::nullopt;
}

}  // namespace

void record_trigger(std::uint8_t pad, std::optional<std::uint8_t> chop, AppState& state) {
  ServicePlaybackPort playback = playback_port(state);
  record_trigger(pad, chop, state, playback);
}

void record_trigger(std::uint8_t pad, std::optional<std::uint8_t> chop, AppState& state, PlaybackPort& playback) {
  LoopManager& manager = state.services.loops;
  const std::uint64_t now_frames = playback.session_position();
  const Instant now = manager.clock().now();
  LoopEvent event{pad, 0, kHitVelocity, chop, std::nullopt};

  if (const std::optional<std::size_t> recording = manager.recording_slot()) {
    record_into(manager, manager.slots()[*recording], std::move(event), now);
    return;
  }
  if (const std::optional<std::size_t> armed = lowest_armed_slot(manager)) {
    start_take(manager, manager.slots()[*armed], std::move(event), now_frames, now);
  }
}

}  // namespace app::loops
