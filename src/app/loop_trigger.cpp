/*
 * Turns scheduler commands into pad playback. A hit passes the slot's state and mute checks, plays
 * as a whole sample or as one chop, and its pad is noted in the slot's set of triggered pads; the
 * slot's next cycle start empties that set and stops the pads whose samples are not set to keep
 * playing. The same slot data also gives the quantized event list for display. Playback errors end
 * up in the status text, so no function here returns one.
 */
#include "app/loop_trigger.hpp"

#include <fmt/format.h>

#include <set>
#include <string>
#include <utility>
#include <variant>

#include "app/loops/grid.hpp"
#include "app/main_loop.hpp"
#include "app/handlers/util.hpp"
#include "app/pads/stretch_ratio.hpp"
#include "app/scenes/launch.hpp"
#include "app/state.hpp"
#include "labels/labels.hpp"
#include "loops/quantize.hpp"

namespace app {
namespace {

using loops::LoopState;
using loops::LoopTriggerCommand;

// The pad's sample, for pads 0 to 9 that have one.
const std::filesystem::path* pad_sample(const AppState& state, std::uint8_t pad) {
  if (pad >= drum_pads::kPadCount) return nullptr;
  const std::optional<std::filesystem::path>& path = state.services.drum_pads.pad(pad).path;
  return path ? &*path : nullptr;
}

// A hit the interface shows: the pad's last-hit instant and a mark in its
// output history.
void mark_hit(AppState& state, std::uint8_t pad) {
  state.services.drum_pads.pad(pad).last_trigger = state.now();
  state.services.output_buffer.push_trigger_mark(pad);
}

void handle_cycle_start(AppState& state, PlaybackPort& playback, std::size_t slot) {
  if (slot >= loops::kSlotCount) return;
  // Taking the set and leaving an empty one means that hits after this point are collected for the
  // new cycle, and that each pad is handled once.
  const std::set<std::uint8_t> pads = std::exchange(state.ui.loop_triggered_pads[slot], {});
  for (const std::uint8_t pad : pads) {
    const std::filesystem::path* sample = pad_sample(state, pad);
    // A pad that no longer has a sample has no setting to consult and is stopped as well.
    const bool keeps_playing = sample != nullptr && state.services.sample_types.get_when_loop_ends_or_default(
                                                        *sample) == types::WhenLoopEnds::KeepPlaying;
    if (!keeps_playing) playback.stop_pad(pad);
  }
  app::scenes::count_cycle_start(state, slot, playback.session_position());
}

// The slot replays hits while it plays or overdubs, unmuted.
bool slot_replays(const loops::LoopSlot& slot, std::uint8_t pad) {
  if (!slot.state.is<LoopState::Playing>() && !slot.state.is<LoopState::OverdubRecording>()) return false;
  if (slot.muted) return false;
  // Pads from kTrackCount up have no track mute, so only the slot's own mute applies to them;
  // testing this first keeps the index in range.
  return pad >= loops::kTrackCount || !slot.track_muted[pad];
}

void play_hit(AppState& state, PlaybackPort& playback, std::uint8_t pad) {
  const std::filesystem::path* found = pad_sample(state, pad);
  if (found == nullptr) return;
  // A copy, since found points into the drum pads' state, which the calls below can reach through
  // state.
  const std::filesystem::path sample = *found;
  drum_pads::DrumPad& record = state.services.drum_pads.pad(pad);
  // While the missing mark is set, each hit looks at the disk again, so a file that has come back
  // plays without being assigned anew.
  if (record.missing) {
    if (!drum_pads::file_metadata_readable(sample)) {
      state.ui.status = fmt::format("File not found: {}", record.name.value_or("sample"));
      return;
    }
    record.missing = false;
  }
  const sample_type::SampleTypeManager& types = state.services.sample_types;
  const bool loop_mode = types.get_loop_mode(sample).value_or(false);
  const std::optional<trim::TrimPoints> trim = types.get_trim_points(sample);
  // A ratio is worked out for looped samples only; a one-shot gets none.
  const std::optional<float> ratio =
      loop_mode ? pads::calculate_stretch_ratio(pad, sample, trim, state, playback) : std::nullopt;
  // Marked before playing, so the hit shows even when play_pad then fails.
  mark_hit(state, pad);
  state.ui.loop_cycle_counts[pad] = 0;

  const audio::stems::StemType stem = state.services.mixer.channels[pad].stem;
  const core::Result<bool> played = playback.play_pad(pad, sample, loop_mode, trim, ratio, stem);
  // There are three outcomes: an error, false for a pad that has to wait, and true, which leaves
  // the status text alone.
  if (!played) {
    state.ui.status = fmt::format("pad error: {}", played.error().message());
  } else if (!*played) {
    state.ui.status = handlers::util::pad_waiting_text(stem);
  }
}

void play_chop(AppState& state, PlaybackPort& playback, std::uint8_t pad, std::uint8_t chop) {
  const std::filesystem::path* found = pad_sample(state, pad);
  if (found == nullptr) {
    state.ui.status = "no sample on channel";
    return;
  }
  const std::filesystem::path sample = *found;
  const sample_type::SampleTypeManager& types = state.services.sample_types;
  const std::optional<trim::ChopMarkers> markers = types.get_chop_markers(sample);
  // The range check on chop must come before the marker is indexed.
  if (!markers || chop >= trim::kChopCount || !markers->markers[chop]) {
    state.ui.status = fmt::format("chop {} not set", chop);
    return;
  }
  // The pad is stopped only once the chop is known to exist, so an unset chop leaves a sounding
  // pad alone.
  playback.stop_pad(pad);
  const bool selected = state.services.mixer.selected_channel == pad;
  // playing_chop describes the selected channel, so hits on other pads leave it as it is; a failed
  // start clears it again.
  if (selected) state.ui.playing_chop = chop;

  const std::uint64_t start = *markers->markers[chop];
  const trim::TrimPoints segment{start, handlers::util::chop_region_end(types, sample, *markers, start)};
  mark_hit(state, pad);

  const audio::stems::StemType stem = state.services.mixer.channels[pad].stem;
  const core::Result<bool> played = playback.play_pad(pad, sample, /*looped=*/false, segment, std::nullopt, stem);
  if (!played) {
    state.ui.status = fmt::format("chop error: {}", played.error().message());
    if (selected) state.ui.playing_chop.reset();
  } else if (!*played) {
    state.ui.status = handlers::util::pad_waiting_text(stem);
  }
}

void handle_hit(AppState& state, PlaybackPort& playback, const LoopTriggerCommand::Event& hit) {
  if (hit.slot >= loops::kSlotCount) return;
  if (!slot_replays(state.services.loops.slots()[hit.slot], hit.pad_index)) return;
  if (hit.chop_index) {
    play_chop(state, playback, hit.pad_index, *hit.chop_index);
  } else {
    play_hit(state, playback, hit.pad_index);
  }
  // Noted whether or not playback succeeded; a pad hit three times in one cycle still leaves a
  // single entry.
  state.ui.loop_triggered_pads[hit.slot].insert(hit.pad_index);
}

}  // namespace

void handle_loop_trigger(AppState& state, const LoopTriggerCommand& command) {
  ServicePlaybackPort playback = playback_port(state);
  handle_loop_trigger(state, playback, command);
}

void handle_loop_trigger(AppState& state, PlaybackPort& playback, const LoopTriggerCommand& command) {
  if (const auto* hit = std::get_if<LoopTriggerCommand::Event>(&command.value)) {
    handle_hit(state, playback, *hit);
  } else {
    handle_cycle_start(state, playback, std::get<LoopTriggerCommand::CycleStart>(command.value).slot);
  }
}

void listen_for_loop_triggers(MainLoop& loop, core::Receiver<LoopTriggerCommand> triggers) {
  loop.add_source<LoopTriggerCommand>(
      std::move(triggers), [](AppState& state, LoopTriggerCommand command) { handle_loop_trigger(state, command); },
      SourceDrain::AllWaiting);
}

std::optional<std::vector<loops::LoopEvent>> get_effective_events(const AppState& state, std::size_t slot) {
  if (slot >= loops::kSlotCount) return std::nullopt;
  const loops::LoopSlot& loop_slot = state.services.loops.slots()[slot];
  const std::optional<LoopState::Loop> loop = loop_slot.state.loop();
  if (!loop) return std::nullopt;
  // events may refer to data held by the local loop, so it is valid only within this call; both
  // returns hand out a separate vector.
  const std::vector<loops::LoopEvent>& events = loops::events_of(loop->events);
  if (loop->length == 0) return events;
  return loops::effective_events(events, loop_slot.loop_quantize_params, loop_slot.track_quantize_params, loop->length,
                                 app::loops::cycle_samples_per_beat(loop_slot, loop->length));
}

}  // namespace app
