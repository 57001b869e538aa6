/*
 * Moves the loop slots between empty, armed, recording, stopped, cued and playing, and keeps the
 * scheduler thread in step. Methods that change what plays collect LoopEffects in a list and hand
 * it over in one send, which orders it by slot; the helpers ending in _into append to a caller's
 * list so that several changes leave together. Besides the slots, the methods share the master
 * slot with its cycle length and the undo stack. An undo entry has to be saved before the slot it
 * describes is changed.
 */
#include "loops/manager.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

#include "analytics/event/analytics_event.hpp"
#include "analytics/service/service.hpp"
#include "core/saturating.hpp"
#include "logging/log.hpp"
#include "loops/quantize_service.hpp"
#include "loops/recorder.hpp"
#include "state/persistence.hpp"

namespace loops {
namespace {

constexpr logging::Logger kLog{"velko_sampler::loops::manager"};

using AnalyticsEvent = analytics::event::AnalyticsEvent;
using Update = SchedulerUpdate;

void track(AnalyticsEvent event) { analytics::service::track(std::move(event).with_context()); }

bool valid_slot(std::size_t slot) { return slot < kSlotCount; }

// The index always has to match the place in slots_, so the constructor and restore_from_saved
// both make their blank slots here.
LoopSlot fresh_slot(std::size_t index) {
  LoopSlot slot;
  slot.index = index;
  return slot;
}

// The two values that fix a playing loop's grid: its cycles begin at started_at plus whole
// multiples of length.
struct Alignment {
  std::uint64_t length = 0;
  Instant started_at;
};

// The time from `now` to the next cycle start of a loop of `length` frames
// that started at `started_at`: 0 on a boundary.
std::chrono::steady_clock::duration wait_for_cycle_start(const Alignment& loop, Instant now, std::uint32_t rate) {
  // The length must not be 0, which the callers ensure by passing over such loops. With a length
  // of 48000 at a rate of 48000 and 60000 frames elapsed, the phase is 12000 and the wait is 36000
  // frames, or 0.75 s.
  const std::uint64_t phase = frames_in(now - loop.started_at, rate) % loop.length;
  if (phase == 0) return std::chrono::steady_clock::duration::zero();
  return duration_of_frames(loop.length - phase, rate);
}

// `event` moved `by` frames later, saturating.
LoopEvent shifted(LoopEvent event, std::uint64_t by) {
  event.timestamp_samples = core::saturating_add(event.timestamp_samples, by);
  // Both times move by the same amount, so the distance between them is kept unless one saturates.
  if (event.original_timestamp_samples) {
    event.original_timestamp_samples = core::saturating_add(*event.original_timestamp_samples, by);
  }
  return event;
}

// The events of a saved loop that name one of the ten pads, sorted by time.
std::vector<LoopEvent> checked_events(const std::vector<LoopEvent>& events, std::size_t slot) {
  std::vector<LoopEvent> kept;
  kept.reserve(events.size());
  for (const LoopEvent& event : events) {
    // Only the pad is checked; a hit whose time lies beyond the loop's length is kept.
    if (event.pad_index >= kTrackCount) {
      kLog.warn("Dropped an event of loop {} at {}: pad {} is not within 0 to 9", slot, event.timestamp_samples,
                event.pad_index);
      continue;
    }
    kept.push_back(event);
  }
  // The scheduler is promised lists sorted by time, and the order in the saved record is not
  // relied on.
  sort_by_time(kept);
  return kept;
}

}  // namespace

std::string_view name(LoopTransition transition) {
  switch (transition) {
    case LoopTransition::TakeDiscarded: return "TakeDiscarded";
    case LoopTransition::RecordingCancelled: return "RecordingCancelled";
    case LoopTransition::PlaybackResumed: return "PlaybackResumed";
    case LoopTransition::RecordingStopped: return "RecordingStopped";
    case LoopTransition::TakeCleared: return "TakeCleared";
    case LoopTransition::OverdubStarted: return "OverdubStarted";
    case LoopTransition::Stopped: return "Stopped";
    case LoopTransition::Playing: return "Playing";
    case LoopTransition::Disarmed: return "Disarmed";
    case LoopTransition::Armed: return "Armed";
    case LoopTransition::RecordingStarted: return "RecordingStarted";
    case LoopTransition::NoChange: return "NoChange";
  }
  // Reached only by a value outside the enumeration. Without a default label in the switch, the
  // compiler can warn about an enumerator that has no case.
  return "NoChange";
}

// An absent rate and a rate of 0 both give kFallbackSampleRate, because stop_recording divides by
// sample_rate_.
LoopManager::LoopManager(std::shared_ptr<const core::Clock> clock, std::optional<std::uint32_t> output_sample_rate)
    : clock_(std::move(clock)),
      sample_rate_(output_sample_rate.value_or(0) != 0 ? *output_sample_rate : kFallbackSampleRate) {
  for (std::size_t i = 0; i < kSlotCount; ++i) slots_[i] = fresh_slot(i);
}

// Tells the scheduler thread to end. A manager whose bridge was moved away has no sender left, so
// destroying it does not stop the scheduler that now belongs to the new owner.
LoopManager::~LoopManager() { bridge_.send({Update::Shutdown{}}); }

LoopManager& LoopManager::operator=(LoopManager&& other) {
  if (this != &other) {
    // Has to come before bridge_ is overwritten: afterwards this manager can no longer reach its
    // old scheduler to end it.
    bridge_.send({Update::Shutdown{}});
    clock_ = std::move(other.clock_);
    master_slot_ = other.master_slot_;
    bridge_ = std::move(other.bridge_);
    slots_ = std::move(other.slots_);
    undo_stack_ = std::move(other.undo_stack_);
    max_undo_depth_ = other.max_undo_depth_;
    default_cycle_length_ = other.default_cycle_length_;
    sample_rate_ = other.sample_rate_;
  }
  return *this;
}

// ---- Helpers ------------------------------------------------------------------

void LoopManager::send(LoopEffects effects) const {
  // Slot n sorts as n + 1 and a message without a slot as 0, so messages for slot 3, no slot and
  // slot 1 leave as no slot, 1, 3. The sort must be stable, since two messages for the same slot
  // have to arrive in the order they were added.
  std::stable_sort(effects.begin(), effects.end(), [](const LoopEffect& a, const LoopEffect& b) {
    // Messages without a slot (the master cycle) go first.
    const std::size_t none = 0;
    const std::size_t left = a.slot() ? *a.slot() + 1 : none;
    const std::size_t right = b.slot() ? *b.slot() + 1 : none;
    return left < right;
  });
  bridge_.send(std::move(effects));
}

// The slot's state keeps the list it was given, while the scheduler gets the one
// events_for_scheduler derives from it. Events and length are arguments because stop_recording and
// abort_recording_into need the list before the slot's state is Playing.
SharedEvents LoopManager::scheduled_events(std::size_t slot, const SharedEvents& events, std::uint64_t length) const {
  return events_for_scheduler(slots_[slot], events, length);
}

// An overdubbing slot counts because its base loop may be sounding under the take. The answer can
// be wider than the truth: an overdub begun by start_armed_recording has not been registered yet.
bool LoopManager::is_scheduled(std::size_t slot) const {
  const LoopState& state = slots_[slot].state;
  return state.is<LoopState::Playing>() || state.is<LoopState::OverdubRecording>();
}

void LoopManager::stop_playing(std::size_t slot, LoopEffects& effects) {
  const auto* playing = slots_[slot].state.get<LoopState::Playing>();
  if (playing == nullptr) return;
  // A loop that was started from its cue returns to Cued, any other to Stopped. Assigning the
  // state destroys the object that `playing` points to, so the pointer must not be used after
  // this.
  if (playing->was_cued) {
    slots_[slot].state = LoopState::Cued{playing->length, playing->events, std::nullopt};
  } else {
    slots_[slot].state = LoopState::Stopped{playing->events, playing->length};
  }
  effects.push_back(Update::Remove{slot});
}

void LoopManager::start_playing(std::size_t slot, std::uint64_t start_position, bool was_cued, LoopEffects& effects) {
  // A copy of the loop, which stays valid when the next assignment replaces the state it came
  // from. A slot without a loop is left as it is and sends nothing.
  const std::optional<LoopState::Loop> loop = slots_[slot].state.loop();
  if (!loop) return;
  slots_[slot].state = LoopState::Playing{start_position, clock_->now(), loop->events, loop->length, was_cued};
  // With phase_from empty, the loop starts at the scheduler's current position rather than in
  // phase with another slot.
  effects.push_back(Update::Register{scheduled_events(slot, loop->events, loop->length), slot, loop->length, {}});
}

// ---- Recording ------------------------------------------------------------------

core::Result<void> LoopManager::arm(std::size_t slot) {
  // stop_recording and handle_esc act on the single slot that recording_slot finds, so no slot may
  // be armed while one records.
  if (recording_slot()) return core::fail("Cannot arm while another slot is recording");
  LoopState& state = slots_[slot].state;
  if (state.is<LoopState::Playing>()) return core::fail(fmt::format("Cannot arm slot {} while playing", slot));
  if (state.is_recording()) return core::fail(fmt::format("Cannot arm slot {} while recording", slot));
  if (state.is<LoopState::Empty>()) {
    state = LoopState::Armed{};
    track(AnalyticsEvent("loop_armed").prop("slot", slot).prop("is_overdub", false));
  } else if (const std::optional<LoopState::Loop> loop = state.loop(); loop && state.is_committed()) {
    // The committed loop travels inside the armed state: cancel_arm puts it back, and
    // start_armed_recording makes it the base of the overdub.
    state = LoopState::ArmedOverdub{loop->events, loop->length};
    track(AnalyticsEvent("loop_armed").prop("slot", slot).prop("is_overdub", true));
  }
  return {};
}

void LoopManager::cancel_arm(std::size_t slot) {
  LoopState& state = slots_[slot].state;
  if (state.is<LoopState::Armed>()) {
    state = LoopState::Empty{};
  } else if (const auto* armed = state.get<LoopState::ArmedOverdub>()) {
    // The armed state does not record whether the slot was cued before, so a cancelled overdub
    // comes back as Stopped in either case.
    state = LoopState::Stopped{armed->events, armed->length};
  }
}

void LoopManager::start_armed_recording(std::size_t slot) {
  LoopState& state = slots_[slot].state;
  if (!state.is_armed()) return;
  // Has to happen while the slot is still armed, because save_state_for_undo ignores a slot that
  // is recording.
  save_state_for_undo(slot);
  if (const auto* armed = state.get<LoopState::ArmedOverdub>()) {
    // The missing start position marks an overdub whose base loop is not playing. When the take
    // ends, stop_recording and abort_recording_into read it as a sign to register the loop instead
    // of replacing its events.
    state = LoopState::OverdubRecording{std::nullopt, {}, clock_->now(), armed->events, armed->length};
  } else {
    state = LoopState::Recording{{}, clock_->now()};
  }
  track(AnalyticsEvent("loop_recording_started").prop("slot", slot));
}

bool LoopManager::start_overdub_playback(std::size_t slot, std::uint64_t start_position) {
  const auto* armed = slots_[slot].state.get<LoopState::ArmedOverdub>();
  if (armed == nullptr) return false;
  save_state_for_undo(slot);
  // Copied out first, because the new state destroys the ArmedOverdub that `armed` points to.
  const SharedEvents events = armed->events;
  const std::uint64_t length = armed->length;
  slots_[slot].state = LoopState::OverdubRecording{start_position, {}, clock_->now(), events, length};
  LoopEffects effects;
  effects.push_back(Update::Register{scheduled_events(slot, events, length), slot, length, {}});
  // Cued loops go into the same list as the overdubbed one, so they all start with one send.
  play_all_cued_into(start_position, effects);
  send(std::move(effects));
  return true;
}

std::pair<LoopTransition, std::size_t> LoopManager::handle_record_key(std::size_t slot,
                                                                      std::uint64_t start_position) {
  if (!valid_slot(slot)) return {LoopTransition::NoChange, slot};
  LoopState& state = slots_[slot].state;
  // The key's meaning depends on the state: an armed slot is disarmed, a playing one goes straight
  // into an overdub, and anything else is offered to arm, whose refusal is reported as NoChange.
  if (state.is_armed()) {
    cancel_arm(slot);
    return {LoopTransition::Disarmed, slot};
  }
  if (const auto* playing = state.get<LoopState::Playing>()) {
    save_state_for_undo(slot);
    // The start position and start time are carried over, since the loop goes on without a break.
    // The scheduler needs no message for this slot; it keeps playing the list it has.
    state = LoopState::OverdubRecording{playing->start_position, {}, playing->started_at, playing->events,
                                        playing->length};
    LoopEffects effects;
    play_all_cued_into(start_position, effects);
    send(std::move(effects));
    return {LoopTransition::OverdubStarted, slot};
  }
  if (!arm(slot)) return {LoopTransition::NoChange, slot};
  return {LoopTransition::Armed, slot};
}

std::optional<std::size_t> LoopManager::stop_recording(std::uint64_t start_position) {
  const std::optional<std::size_t> recording = recording_slot();
  if (!recording) return std::nullopt;
  const std::size_t r = *recording;
  LoopSlot& slot = slots_[r];
  const Instant now = clock_->now();

  std::uint64_t length = 0;
  bool is_subdivision = false;
  std::optional<LoopState::OverdubRecording> overdub;
  if (const auto* o = slot.state.get<LoopState::OverdubRecording>()) {
    // An overdub keeps the length of its base loop; only a first take is measured.
    length = o->length;
    // Only the timing is copied. slot.stop_recording below replaces the state, and the merged
    // events are read from the Stopped state it leaves.
    overdub = LoopState::OverdubRecording{o->start_position, {}, o->started_at, {}, o->length};
  } else {
    const Instant started_at = slot.state.get<LoopState::Recording>()->started_at;
    if (const std::optional<QuantizedDuration> quantized = get_quantized_duration(*this, started_at, now)) {
      length = quantized->length;
      is_subdivision = quantized->is_subdivision;
    } else {
      // Without a quantized length the loop is as long as the take ran: 2.5 s at 48000 give 120000
      // frames.
      length = frames_in(now - started_at, sample_rate_);
    }
  }

  // Commits the take and leaves the slot Stopped, which the next line depends on. Stopped is only
  // a stage here: every branch further down turns the slot to Playing before the effects are sent.
  slot.stop_recording(length);
  const SharedEvents events = slot.state.get<LoopState::Stopped>()->events;
  const double seconds = static_cast<double>(length) / static_cast<double>(sample_rate_);
  const std::size_t event_count = events_of(events).size();
  track(AnalyticsEvent("loop_recording_stopped")
            .prop("slot", r)
            .prop("duration_seconds", seconds)
            .prop("event_count", event_count)
            .prop("is_subdivision", is_subdivision));

  // exchange returns the previous value, so once the flag is true, from an earlier take or set
  // elsewhere, the milestone is not reported again.
  if (!FIRST_LOOP_MILESTONE_SENT.exchange(true)) {
    FIRST_LOOP_MILESTONE_NEEDS_SAVE.exchange(true);
    analytics::service::set_user_property("first_loop_completed", true);
    track(AnalyticsEvent("milestone_first_loop").prop("duration_seconds", seconds).prop("event_count", event_count));
  }
  LOOP_COMPLETED_FOR_ONBOARDING.exchange(true);

  LoopEffects effects;
  // With no master yet, this loop becomes it, and its length becomes the default cycle length.
  // Later takes leave both alone as long as a master exists.
  if (!master_slot_) {
    master_slot_ = r;
    default_cycle_length_ = length;
    effects.push_back(Update::SetMasterCycle{length, sample_rate_});
  }

  const SharedEvents scheduled = scheduled_events(r, events, length);
  if (overdub && overdub->start_position) {
    // The scheduler plays the loop already: it goes on in phase, and the new
    // hits join from its current position.
    slot.state = LoopState::Playing{overdub->start_position, overdub->started_at, events, length, false};
    effects.push_back(Update::ReplaceEvents{scheduled, r});
  } else if (overdub) {
    // An overdub begun without playback: the scheduler never had the loop.
    slot.state = LoopState::Playing{start_position, now, events, length, false};
    effects.push_back(Update::Register{scheduled, r, length, {}});
  } else if (is_subdivision) {
    // A fraction of the reference cycle starts on the reference's start.
    std::optional<std::size_t> reference;
    // The finished slot is still Stopped at this point, so even if it has just become the master
    // it cannot be picked as its own reference. Without a playing master, the lowest playing slot
    // is used.
    if (master_slot_ && slots_[*master_slot_].state.is<LoopState::Playing>()) {
      reference = master_slot_;
    } else {
      for (std::size_t i = 0; i < kSlotCount && !reference; ++i) {
        if (slots_[i].state.is<LoopState::Playing>()) reference = i;
      }
    }
    if (reference) {
      const auto* playing = slots_[*reference].state.get<LoopState::Playing>();
      // Taking over the reference's start keeps the state in line with the scheduler, which is
      // told the same through phase_from below. With a reference of 96000 frames and a loop of
      // 48000, every second cycle of the new loop begins together with the reference.
      slot.state = LoopState::Playing{playing->start_position, playing->started_at, events, length, false};
    } else {
      // Nothing is playing to align with, so the loop starts now, and `reference` goes out empty.
      slot.state = LoopState::Playing{std::nullopt, now, events, length, false};
    }
    effects.push_back(Update::Register{scheduled, r, length, reference});
  } else {
    slot.state = LoopState::Playing{start_position, now, events, length, false};
    effects.push_back(Update::Register{scheduled, r, length, {}});
  }
  send(std::move(effects));
  return r;
}

void LoopManager::abort_recording_into(LoopEffects& effects) {
  const std::optional<std::size_t> recording = recording_slot();
  if (!recording) return;
  const std::size_t r = *recording;
  LoopState& state = slots_[r].state;
  // A first take has no loop beneath it and was never registered, so the slot is emptied and no
  // message is needed.
  if (state.is<LoopState::Recording>()) {
    state = LoopState::Empty{};
    return;
  }
  // A copy, because its fields are still read while the state they came from is being replaced.
  const LoopState::OverdubRecording overdub = *state.get<LoopState::OverdubRecording>();
  const SharedEvents scheduled = scheduled_events(r, overdub.base_events, overdub.length);
  if (overdub.start_position) {
    state = LoopState::Playing{overdub.start_position, overdub.started_at, overdub.base_events, overdub.length,
                               false};
    // Sending the base list again makes the scheduler drop whatever was added to the loop during
    // the take, without disturbing its phase.
    effects.push_back(Update::ReplaceEvents{scheduled, r});
  } else {
    // An overdub begun without playback: the scheduler never had the loop,
    // so it starts now, as the loop's state says.
    state = LoopState::Playing{std::nullopt, clock_->now(), overdub.base_events, overdub.length, false};
    effects.push_back(Update::Register{scheduled, r, overdub.length, {}});
  }
}

void LoopManager::abort_recording() {
  LoopEffects effects;
  abort_recording_into(effects);
  send(std::move(effects));
}

std::pair<LoopTransition, std::size_t> LoopManager::handle_esc() {
  // Each call takes back one step, in a fixed order: recording, armed slot, playback. During an
  // overdub with hits, the first call clears the take and recording goes on; a second call without
  // new hits ends the overdub and the base loop plays on.
  if (const std::optional<std::size_t> recording = recording_slot()) {
    const std::size_t r = *recording;
    const std::optional<std::vector<LoopEvent>> take = get_effective_uncommitted_events(r);
    const bool has_hits = take && !take->empty();
    LoopState& state = slots_[r].state;
    LoopEffects effects;
    std::pair<LoopTransition, std::size_t> result;
    if (state.is<LoopState::Recording>()) {
      if (has_hits) {
        // The slot goes back to waiting for a start instead of becoming empty, so the next call
        // finds it armed and disarms it.
        state = LoopState::Armed{};
        result = {LoopTransition::TakeDiscarded, r};
      } else {
        abort_recording_into(effects);
        result = {LoopTransition::RecordingCancelled, r};
      }
    } else if (has_hits) {
      auto* overdub = state.get<LoopState::OverdubRecording>();
      overdub->take.clear();
      effects.push_back(Update::ReplaceEvents{scheduled_events(r, overdub->base_events, overdub->length), r});
      result = {LoopTransition::TakeCleared, r};
    } else {
      abort_recording_into(effects);
      result = {LoopTransition::PlaybackResumed, r};
    }
    send(std::move(effects));
    return result;
  }
  // Only the lowest armed slot is disarmed; further ones need further calls.
  for (std::size_t s = 0; s < kSlotCount; ++s) {
    if (slots_[s].state.is_armed()) {
      cancel_arm(s);
      return {LoopTransition::Disarmed, s};
    }
  }
  if (is_any_playing()) {
    stop_all_to_cued();
    // Reports the lowest slot that is cued after the stop, which may be one that was cued all
    // along: with slot 1 cued and slot 4 playing, the result is 1. At least one slot is cued here,
    // because something was playing.
    std::size_t lowest_cued = 0;
    while (lowest_cued + 1 < kSlotCount && !slots_[lowest_cued].state.is<LoopState::Cued>()) ++lowest_cued;
    return {LoopTransition::Stopped, lowest_cued};
  }
  return {LoopTransition::NoChange, kSlotCount - 1};
}

// None means that the slot is not recording; a recording without hits gives an empty list.
// handle_esc relies on this to tell whether there is a take to discard.
std::optional<std::vector<LoopEvent>> LoopManager::get_effective_uncommitted_events(std::size_t slot) const {
  const LoopSlot& s = slots_[slot];
  if (const auto* recording = s.state.get<LoopState::Recording>()) return recording->take;
  if (const auto* overdub = s.state.get<LoopState::OverdubRecording>()) {
    // Without a cycle length there is no beat to quantize against, so the hits are returned as
    // played.
    if (overdub->length == 0) return overdub->take;
    return effective_events(overdub->take, s.loop_quantize_params, s.track_quantize_params, overdub->length,
                            s.samples_per_beat(overdub->length));
  }
  return std::nullopt;
}

// ---- Playback -------------------------------------------------------------------

void LoopManager::toggle_play(std::size_t slot, std::uint64_t start_position) {
  if (!valid_slot(slot)) return;
  const Instant now = clock_->now();
  // The shortest loop playing since before now: the new loop waits for its
  // next cycle start.
  std::optional<Alignment> reference;
  for (const LoopSlot& s : slots_) {
    const auto* playing = s.state.get<LoopState::Playing>();
    // A loop of length 0 has no cycle starts and would cause a division by zero in
    // wait_for_cycle_start. One that began at this very instant does not count as a reference
    // either.
    if (playing == nullptr || playing->length == 0 || !(playing->started_at < now)) continue;
    if (!reference || playing->length < reference->length) reference = Alignment{playing->length, playing->started_at};
  }

  LoopState& state = slots_[slot].state;
  LoopEffects effects;
  if (state.is<LoopState::Playing>()) {
    // Stopping does not wait for a cycle boundary, unlike starting beside a running loop.
    stop_playing(slot, effects);
  } else if (state.is<LoopState::Stopped>() || state.is<LoopState::Cued>()) {
    const LoopState::Loop loop = *state.loop();
    if (reference) {
      // The slot is only cued with a due time, and no message goes out yet. If the reference is
      // 48000 frames long at a rate of 48000 and began 2.25 s ago, the start is due in 0.75 s.
      // Toggling again while a reference still plays does not cancel the start; it works out the
      // time anew.
      state = LoopState::Cued{loop.length, loop.events, now + wait_for_cycle_start(*reference, now, sample_rate_)};
      // The quantized list is made now, so that the engine tick that starts
      // the slot only hands it over.
      (void)scheduled_events(slot, loop.events, loop.length);
    } else {
      // With nothing to align to, the loop starts at once. Whether it was cued is read before
      // start_playing replaces the state, so that stop_playing can later return it to the same
      // place.
      start_playing(slot, start_position, state.is<LoopState::Cued>(), effects);
    }
  }
  send(std::move(effects));
}

void LoopManager::toggle_cue(std::size_t slot) {
  LoopState& state = slots_[slot].state;
  if (const auto* stopped = state.get<LoopState::Stopped>()) {
    // Without a start time the slot waits to be started by a call such as play_all_cued. Going the
    // other way, from Cued to Stopped, discards a start time that was pending.
    state = LoopState::Cued{stopped->length, stopped->events, std::nullopt};
  } else if (const auto* cued = state.get<LoopState::Cued>()) {
    state = LoopState::Stopped{cued->events, cued->length};
  }
}

std::size_t LoopManager::play_all_cued_into(std::uint64_t start_position, LoopEffects& effects) {
  std::size_t started = 0;
  for (std::size_t slot = 0; slot < kSlotCount; ++slot) {
    if (!slots_[slot].state.is<LoopState::Cued>()) continue;
    // A slot still waiting for its own start time is started too, ahead of that time. Passing true
    // makes stop_playing return it to Cued.
    start_playing(slot, start_position, true, effects);
    ++started;
  }
  return started;
}

std::size_t LoopManager::play_all_cued(std::uint64_t start_position) {
  LoopEffects effects;
  const std::size_t started = play_all_cued_into(start_position, effects);
  send(std::move(effects));
  return started;
}

std::size_t LoopManager::stop_all_to_cued_into(LoopEffects& effects) {
  std::size_t stopped = 0;
  for (std::size_t slot = 0; slot < kSlotCount; ++slot) {
    const auto* playing = slots_[slot].state.get<LoopState::Playing>();
    if (playing == nullptr) continue;
    // was_cued is not consulted, unlike in stop_playing: each loop that was playing ends up Cued,
    // so a single play_all_cued brings them back together.
    slots_[slot].state = LoopState::Cued{playing->length, playing->events, std::nullopt};
    effects.push_back(Update::Remove{slot});
    ++stopped;
  }
  return stopped;
}

std::size_t LoopManager::stop_all_to_cued() {
  LoopEffects effects;
  const std::size_t stopped = stop_all_to_cued_into(effects);
  send(std::move(effects));
  return stopped;
}

std::pair<std::size_t, std::size_t> LoopManager::apply_scene(const std::array<bool, kSlotCount>& mask,
                                                             std::uint64_t start_position) {
  std::size_t started = 0;
  std::size_t stopped = 0;
  LoopEffects effects;
  for (std::size_t slot = 0; slot < kSlotCount; ++slot) {
    const LoopState& state = slots_[slot].state;
    // Slots that are empty, armed or recording are left alone whatever the mask says, and so are
    // those already in the wanted condition. `state` refers to the live slot, so its cued flag has
    // to be read before start_playing changes it, as happens here in the argument.
    if (mask[slot] && (state.is<LoopState::Stopped>() || state.is<LoopState::Cued>())) {
      start_playing(slot, start_position, state.is<LoopState::Cued>(), effects);
      ++started;
    } else if (!mask[slot] && state.is<LoopState::Playing>()) {
      stop_playing(slot, effects);
      ++stopped;
    }
  }
  send(std::move(effects));
  return {started, stopped};
}

std::optional<Instant> LoopManager::longest_loop_cycle_end(Instant at) const {
  std::optional<Alignment> longest;
  for (const LoopSlot& s : slots_) {
    const auto* playing = s.state.get<LoopState::Playing>();
    if (playing == nullptr || playing->length == 0 || !(playing->started_at < at)) continue;
    // The comparison lets the higher slot win between equal lengths, whereas toggle_play looks for
    // the shortest loop and keeps the lower slot.
    if (!longest || playing->length >= longest->length) longest = Alignment{playing->length, playing->started_at};
  }
  if (!longest) return std::nullopt;
  // When `at` falls exactly on a cycle start the wait is 0, and the result is `at` itself rather
  // than one cycle later.
  return at + wait_for_cycle_start(*longest, at, sample_rate_);
}

// ---- Editing and undo -----------------------------------------------------------

void LoopManager::save_state_for_undo(std::size_t slot) {
  // A slot that is recording holds an unfinished take; the entry saved when the recording began
  // already describes what came before it.
  if (!valid_slot(slot) || slots_[slot].state.is_recording()) return;
  const LoopSlot& s = slots_[slot];
  UndoEntry entry{slot, nullptr, 0, s.track_quantize_params, s.loop_quantize_params};
  if (const std::optional<LoopState::Loop> loop = s.state.loop()) {
    // A null list in an entry means that the slot had no loop. A loop whose own list is null is
    // therefore saved with an empty one, or undo would clear the slot and lose its length.
    entry.events = loop->events ? loop->events : share_events({});
    entry.length = loop->length;
  }
  while (undo_stack_.size() >= max_undo_depth_ && !undo_stack_.empty()) undo_stack_.pop_front();
  undo_stack_.push_back(std::move(entry));
}

bool LoopManager::undo() {
  if (undo_stack_.empty()) return false;
  const UndoEntry entry = std::move(undo_stack_.back());
  undo_stack_.pop_back();
  if (!valid_slot(entry.slot)) return false;
  const std::size_t slot = entry.slot;

  LoopEffects effects;
  // An overdubbing slot may be scheduled as well; it must not play on.
  if (is_scheduled(slot)) effects.push_back(Update::Remove{slot});
  if (entry.events) {
    // The loop comes back silent, even if it was playing or cued when the entry was saved.
    slots_[slot].state = LoopState::Stopped{entry.events, entry.length};
    // The restored loop becomes the master when there is none or when its slot is not above the
    // present master's: with master 3, an undo in slot 1 makes 1 the master, while one in slot 5
    // leaves 3 in place.
    if (!master_slot_ || *master_slot_ >= slot) {
      master_slot_ = slot;
      default_cycle_length_ = entry.length;
    }
  } else {
    slots_[slot].state = LoopState::Empty{};
  }
  slots_[slot].track_quantize_params = entry.track_quantize_params;
  slots_[slot].loop_quantize_params = entry.loop_quantize_params;
  send(std::move(effects));
  return true;
}

void LoopManager::clear(std::size_t slot) {
  if (!valid_slot(slot)) return;
  // Saved before anything is reset, so undo can bring back the loop together with its quantize
  // settings. The mutes are not part of an entry and stay cleared.
  save_state_for_undo(slot);
  LoopEffects effects;
  // An overdubbing slot may be scheduled as well; it must not play on.
  if (is_scheduled(slot)) effects.push_back(Update::Remove{slot});
  LoopSlot& s = slots_[slot];
  s.state = LoopState::Empty{};
  s.muted = false;
  s.track_muted.fill(false);
  s.loop_quantize_params.reset();
  s.track_quantize_params.fill(std::nullopt);
  track(AnalyticsEvent("loop_cleared").prop("slot", slot));

  // The role passes to the lowest slot that still has a committed loop. If none is left there is
  // no master, and the next finished recording sets a new one.
  if (master_slot_ == slot) {
    master_slot_.reset();
    default_cycle_length_ = 0;
    for (std::size_t i = 0; i < kSlotCount; ++i) {
      if (slots_[i].state.is_committed()) {
        master_slot_ = i;
        default_cycle_length_ = slots_[i].state.loop()->length;
        break;
      }
    }
  }
  send(std::move(effects));
}

bool LoopManager::extend(std::size_t slot) {
  if (!valid_slot(slot) || !slots_[slot].state.is_committed()) return false;
  save_state_for_undo(slot);
  LoopState& state = slots_[slot].state;
  const LoopState::Loop loop = *state.loop();
  // Only the cycle doubles, not the hits: 48000 frames become 96000, with the second half empty.
  // The sum stops at the largest value instead of wrapping round to a short loop.
  const std::uint64_t length = core::saturating_add(loop.length, loop.length);
  // A committed slot is in just one of these three states, so one of the lines applies. Changing
  // the length in place leaves the start times and the cue flag untouched.
  if (auto* stopped = state.get<LoopState::Stopped>()) stopped->length = length;
  if (auto* cued = state.get<LoopState::Cued>()) cued->length = length;
  if (auto* playing = state.get<LoopState::Playing>()) playing->length = length;
  if (master_slot_ == slot) default_cycle_length_ = length;
  if (state.is<LoopState::Playing>()) {
    // The hits are unchanged but are sent again, because the scheduler's list is derived for a
    // given length.
    send({Update::ReplaceEventsAndLength{scheduled_events(slot, loop.events, length), slot, length}});
  }
  return true;
}

void LoopManager::refresh_master_cycle_length(std::size_t slot) {
  if (!valid_slot(slot) || master_slot_ != slot) return;
  // When the master slot holds no loop, the previous cycle length stays in force.
  if (const std::optional<LoopState::Loop> loop = slots_[slot].state.loop()) default_cycle_length_ = loop->length;
}

bool LoopManager::duplicate(std::size_t slot) {
  if (!valid_slot(slot) || !slots_[slot].state.is_committed()) return false;
  save_state_for_undo(slot);
  LoopState& state = slots_[slot].state;
  const LoopState::Loop loop = *state.loop();
  const std::uint64_t length = core::saturating_add(loop.length, loop.length);
  // Works on a copy, since the original list is shared with the undo entry just saved, and
  // possibly with other holders.
  std::vector<LoopEvent> doubled = events_of(loop.events);
  doubled.reserve(doubled.size() * 2);
  // Reads from the original list, not from `doubled`, which grows during the loop. In a loop of
  // 48000 frames, a hit at 1000 gets a twin at 49000. Appending the twins keeps the list in order
  // as long as the original is sorted and its times lie below the old length.
  for (const LoopEvent& event : events_of(loop.events)) doubled.push_back(shifted(event, loop.length));
  const SharedEvents events = share_events(std::move(doubled));
  if (auto* stopped = state.get<LoopState::Stopped>()) *stopped = LoopState::Stopped{events, length};
  // The new value is complete before it is assigned, so start_at can be read from the object being
  // replaced, and a pending start survives.
  if (auto* cued = state.get<LoopState::Cued>()) *cued = LoopState::Cued{length, events, cued->start_at};
  if (auto* playing = state.get<LoopState::Playing>()) {
    playing->events = events;
    playing->length = length;
  }
  if (master_slot_ == slot) default_cycle_length_ = length;
  if (state.is<LoopState::Playing>()) {
    send({Update::ReplaceEventsAndLength{scheduled_events(slot, events, length), slot, length}});
  }
  return true;
}

void LoopManager::solo_loop(std::size_t slot) {
  if (!valid_slot(slot)) return;
  for (std::size_t i = 0; i < kSlotCount; ++i) {
    // Only the other slots are touched; the slot's own mute flag keeps its value. Mutes are
    // changed in the state alone and no message goes to the scheduler.
    if (i != slot) slots_[i].muted = true;
  }
}

bool LoopManager::is_loop_soloed(std::size_t slot) const {
  if (!valid_slot(slot)) return false;
  // Solo is not stored anywhere but worked out from what can be heard: a loop that is the only one
  // playing unmuted counts as soloed even if solo_loop was not called. A muted or silent slot does
  // not.
  const auto audible = [&](std::size_t i) { return slots_[i].state.is<LoopState::Playing>() && !slots_[i].muted; };
  if (!audible(slot)) return false;
  for (std::size_t i = 0; i < kSlotCount; ++i) {
    if (i != slot && audible(i)) return false;
  }
  return true;
}

// ---- Queries --------------------------------------------------------------------

bool LoopManager::is_any_armed() const {
  return std::any_of(slots_.begin(), slots_.end(), [](const LoopSlot& s) { return s.state.is_armed(); });
}

bool LoopManager::is_any_cued() const {
  return std::any_of(slots_.begin(), slots_.end(), [](const LoopSlot& s) { return s.state.is<LoopState::Cued>(); });
}

bool LoopManager::is_any_playing() const {
  return std::any_of(slots_.begin(), slots_.end(),
                     [](const LoopSlot& s) { return s.state.is<LoopState::Playing>(); });
}

std::optional<std::size_t> LoopManager::recording_slot() const {
  for (std::size_t i = 0; i < kSlotCount; ++i) {
    if (slots_[i].state.is_recording()) return i;
  }
  return std::nullopt;
}

// ---- Saving ---------------------------------------------------------------------

std::vector<state::SavedLoop> LoopManager::to_saved() const {
  std::vector<state::SavedLoop> saved;
  saved.reserve(kSlotCount);
  // An empty slot gets a record as well, because restore_from_saved matches records to slots by
  // position alone.
  for (const LoopSlot& slot : slots_) {
    state::SavedLoop record;
    const std::optional<LoopState::Loop> loop = slot.state.loop();
    if (loop) {
      record.events = events_of(loop->events);
      record.duration_samples = loop->length;
      // A slot that holds a loop but is neither cued nor playing is saved as Stopped.
      record.state = slot.state.is<LoopState::Cued>()     ? state::SavedLoopState::Cued
                     : slot.state.is<LoopState::Playing>() ? state::SavedLoopState::Playing
                                                           : state::SavedLoopState::Stopped;
      record.muted = slot.muted;
      record.loop_quantize_params = slot.loop_quantize_params;
      record.track_quantize_params.assign(slot.track_quantize_params.begin(), slot.track_quantize_params.end());
      // The list is written only when a pad is muted; without it, restore_from_saved leaves the
      // new slot's own values in place.
      if (std::any_of(slot.track_muted.begin(), slot.track_muted.end(), [](bool m) { return m; })) {
        record.track_muted.assign(slot.track_muted.begin(), slot.track_muted.end());
      }
    }
    saved.push_back(std::move(record));
  }
  return saved;
}

void LoopManager::restore_from_saved(const std::vector<state::SavedLoop>& loops, std::optional<std::size_t> master) {
  LoopEffects effects;
  for (std::size_t slot = 0; slot < kSlotCount; ++slot) {
    // The old state has to be read before the slot is replaced, or a loop from the previous
    // session would play on in the scheduler with no slot to stop it.
    if (is_scheduled(slot)) effects.push_back(Update::Remove{slot});
    slots_[slot] = fresh_slot(slot);
  }

  // Slots beyond the end of a shorter list stay fresh, and surplus records are ignored.
  for (std::size_t slot = 0; slot < kSlotCount && slot < loops.size(); ++slot) {
    const state::SavedLoop& record = loops[slot];
    std::vector<LoopEvent> kept = checked_events(record.events, slot);
    // A record without a usable hit leaves the slot fresh, so its mutes and quantize settings are
    // not restored either.
    if (kept.empty()) continue;
    LoopSlot& s = slots_[slot];
    const SharedEvents events = share_events(std::move(kept));
    switch (record.state) {
      case state::SavedLoopState::Empty:
        break;
      case state::SavedLoopState::Stopped:
        s.state = LoopState::Stopped{events, record.duration_samples};
        break;
      case state::SavedLoopState::Playing:
      case state::SavedLoopState::Cued:
        // Nothing plays by itself after start-up or a project load.
        s.state = LoopState::Cued{record.duration_samples, events, std::nullopt};
        break;
    }
    s.loop_quantize_params = record.loop_quantize_params;
    s.muted = record.muted;
    // The saved list may be shorter or longer than the number of pads: missing entries keep their
    // defaults and extra ones are not read.
    for (std::size_t pad = 0; pad < kTrackCount && pad < record.track_quantize_params.size(); ++pad) {
      s.track_quantize_params[pad] = record.track_quantize_params[pad];
    }
    for (std::size_t pad = 0; pad < kTrackCount && pad < record.track_muted.size(); ++pad) {
      s.track_muted[pad] = record.track_muted[pad];
    }
  }

  // A slot number from saved data may be out of range, and the lookup below uses it as an index,
  // so it is dropped first.
  if (master && !valid_slot(*master)) {
    kLog.warn("The saved master loop {} names none of the ten slots, using none", *master);
    master.reset();
  }
  master_slot_ = master;
  if (master) {
    if (const std::optional<LoopState::Loop> loop = slots_[*master].state.loop()) default_cycle_length_ = loop->length;
  }
  // Only removals go out, since none of the restored slots is playing.
  send(std::move(effects));
}

}  // namespace loops
