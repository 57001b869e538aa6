#pragma once
// LoopManager owns the ten loop slots and every rule that moves them between
// states: arming, recording and overdubbing, committing a take with its
// measured length, starting and stopping loops in step with the loops
// already playing, scenes, editing (clear, extend, duplicate, solo), a
// bounded undo stack and the saved form of the slots.
//
// Whenever a change concerns a loop that the scheduler thread plays, the
// manager sends the matching SchedulerUpdates through its SchedulerBridge:
// each operation collects its effects and sends them in one batch, in slot
// order, every event list first passed through events_for_scheduler. A loop
// plays exactly while the scheduler has it registered.
//
// Operations that start playback or an overdub take a start position: the
// session clock (the output's played-frame counter) read by the caller. The
// manager's own alignment arithmetic (cueing on the shortest playing loop's
// next cycle start, the recorded-length rule) uses instants of the injected
// monotonic clock, one reading per "now" (per slot where several slots
// start).
//
// A slot index above 9 makes toggle_play, handle_record_key,
// save_state_for_undo, clear, extend, duplicate, solo_loop and
// is_loop_soloed do nothing (false, NoChange); the other slot operations
// require 0 to 9.
//
// Log records carry the target "velko_sampler::loops::manager". A field of
// AppState; main thread only, no locks.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "core/clock.hpp"
#include "core/error.hpp"
#include "loops/effects.hpp"
#include "loops/state.hpp"

namespace state {
struct SavedLoop;
}

namespace loops {

// The result of the record and escape operations, returned with a slot
// index; the key handlers turn it into the status text.
enum class LoopTransition : std::uint8_t {
  TakeDiscarded = 0,       // a fresh take was thrown away, the slot is armed again
  RecordingCancelled = 1,  // an empty recording was dropped
  PlaybackResumed = 2,     // an overdub without new hits ended; the loop keeps playing
  RecordingStopped = 3,    // a take was committed (built by callers)
  TakeCleared = 4,         // the hits of an overdub take were removed; the overdub goes on
  OverdubStarted = 5,      // a playing loop began to overdub
  Stopped = 6,             // playing loops went back to cued
  Playing = 7,             // a loop plays (built by callers)
  Disarmed = 8,            // arming was cancelled
  Armed = 9,               // a slot was armed
  RecordingStarted = 10,   // a recording began (built by callers)
  NoChange = 11,           // nothing happened
};

// "TakeDiscarded", ..., "NoChange".
std::string_view name(LoopTransition transition);

// One snapshot of a slot. Mute flags are not part of it.
struct UndoEntry {
  std::size_t slot = 0;
  SharedEvents events;  // none: the slot held no loop
  std::uint64_t length = 0;
  TrackQuantizeParams track_quantize_params{};
  std::optional<QuantizeParams> loop_quantize_params;
};

class LoopManager {
 public:
  static constexpr std::size_t kMaxUndoDepth = 20;
  // The rate when there is no output, or it reports none.
  static constexpr std::uint32_t kFallbackSampleRate = 44'100;

  // Fresh slots 0 to 9, no master, no undo history, a bridge without a
  // sender. `output_sample_rate` is the output device's rate (none or 0:
  // kFallbackSampleRate). REQUIRES: a clock.
  LoopManager(std::shared_ptr<const core::Clock> clock, std::optional<std::uint32_t> output_sample_rate);
  // Sends Shutdown through the bridge first, so the scheduler thread ends.
  ~LoopManager();
  LoopManager(const LoopManager&) = delete;
  LoopManager& operator=(const LoopManager&) = delete;
  // The moved-from manager keeps no sender, so it sends nothing more.
  LoopManager(LoopManager&& other) = default;
  // The replaced manager's scheduler gets Shutdown, as at its destruction.
  LoopManager& operator=(LoopManager&& other);

  // ---- Recording ----

  // Empty → Armed; Stopped or Cued → ArmedOverdub (a cued start time is
  // dropped); an armed slot stays armed. Fails with "Cannot arm while another
  // slot is recording", "Cannot arm slot {} while playing" or "Cannot arm
  // slot {} while recording". Sends "loop_armed".
  [[nodiscard]] core::Result<void> arm(std::size_t slot);
  // Armed → Empty, ArmedOverdub → Stopped; nothing is sent.
  void cancel_arm(std::size_t slot);
  // The first pad hit (or the transport) on an armed slot: Armed →
  // Recording, ArmedOverdub → OverdubRecording without a start position and
  // without playback. Takes an undo snapshot; sends "loop_recording_started".
  void start_armed_recording(std::size_t slot);
  // ArmedOverdub → OverdubRecording at `start_position`, the loop registered
  // with the scheduler; then starts the cued loops. False for other states.
  bool start_overdub_playback(std::size_t slot, std::uint64_t start_position);
  // The record key: disarms an armed slot, overdubs a playing one, arms any
  // other (an arm error gives NoChange).
  std::pair<LoopTransition, std::size_t> handle_record_key(std::size_t slot, std::uint64_t start_position);
  // Commits the lowest recording slot's take and starts it playing: with the
  // recorded-length rule for a fresh take, the loop's own length for an
  // overdub. The first committed loop becomes the master. Returns the slot,
  // or none when nothing records.
  std::optional<std::size_t> stop_recording(std::uint64_t start_position);
  // Drops the lowest recording slot's take: a fresh take leaves the slot
  // Empty, an overdub plays its loop on without the take.
  void abort_recording();
  // The Esc key of the loops: discards or clears a take, disarms, or cues
  // every playing loop, the first that applies.
  std::pair<LoopTransition, std::size_t> handle_esc();
  // The take in progress: a fresh take as recorded, an overdub's take
  // quantized with the slot's settings; none for other states.
  std::optional<std::vector<LoopEvent>> get_effective_uncommitted_events(std::size_t slot) const;

  // ---- Playback ----

  // Stops a playing slot at once. A stopped or cued slot starts now when
  // nothing plays, else it is cued for the next cycle start of the shortest
  // playing loop (the transport tick starts it then).
  void toggle_play(std::size_t slot, std::uint64_t start_position);
  // Stopped ↔ Cued without a start time; nothing is sent.
  void toggle_cue(std::size_t slot);
  // Every cued slot plays from `start_position`; returns how many.
  std::size_t play_all_cued(std::uint64_t start_position);
  // Every playing slot goes back to cued; returns how many.
  std::size_t stop_all_to_cued();
  // Masked stopped or cued slots start, unmasked playing ones stop. Returns
  // (started, stopped).
  std::pair<std::size_t, std::size_t> apply_scene(const std::array<bool, kSlotCount>& mask,
                                                  std::uint64_t start_position);
  // `at` plus the time to the next cycle start of the longest loop playing
  // since before `at` (`at` itself on a boundary); none when nothing plays.
  std::optional<Instant> longest_loop_cycle_end(Instant at) const;

  // ---- Editing and undo ----

  // Pushes a snapshot of the slot (dropping the oldest beyond 20); nothing
  // for a recording slot.
  void save_state_for_undo(std::size_t slot);
  // Restores the newest snapshot; false when there is none.
  bool undo();
  // Empties the slot (a take in progress is lost) and clears its mutes and
  // quantize settings; a cleared master passes to the lowest slot with a
  // loop. Sends "loop_cleared".
  void clear(std::size_t slot);
  // Doubles a committed loop's length (saturating); the new half is silent.
  bool extend(std::size_t slot);
  // Doubles a committed loop's length and repeats its events in the new half.
  bool duplicate(std::size_t slot);
  // For edits of a slot's loop made outside the manager (halving it,
  // clearing a track): when `slot` is the master, the master cycle takes
  // its loop's length again.
  void refresh_master_cycle_length(std::size_t slot);
  // Mutes every other slot.
  void solo_loop(std::size_t slot);
  // True when the slot plays unmuted and no other slot does.
  bool is_loop_soloed(std::size_t slot) const;

  // ---- Queries ----

  bool is_any_armed() const;
  bool is_any_cued() const;
  bool is_any_playing() const;
  // The lowest slot in a recording state.
  std::optional<std::size_t> recording_slot() const;

  // ---- Saving ----

  // The ten saved records in slot order. An overdub is saved as its
  // committed loop (Stopped); a fresh take in progress is not saved.
  std::vector<state::SavedLoop> to_saved() const;
  // Fresh slots, then the first ten records; loops come back Stopped or Cued
  // (never playing). Events naming a pad of 10 or more are dropped and a
  // master outside 0 to 9 means none, each with a warning. Loops that the
  // scheduler played are removed from it.
  void restore_from_saved(const std::vector<state::SavedLoop>& loops, std::optional<std::size_t> master);

  // ---- Fields ----

  const std::array<LoopSlot, kSlotCount>& slots() const { return slots_; }
  // For the loop glue, which records hits into a take.
  std::array<LoopSlot, kSlotCount>& slots() { return slots_; }
  SchedulerBridge& bridge() { return bridge_; }
  const SchedulerBridge& bridge() const { return bridge_; }
  std::optional<std::size_t> master_slot() const { return master_slot_; }
  std::uint64_t default_cycle_length() const { return default_cycle_length_; }
  std::uint32_t sample_rate() const { return sample_rate_; }
  const core::Clock& clock() const { return *clock_; }
  const std::deque<UndoEntry>& undo_stack() const { return undo_stack_; }

 private:
  // The operations that other operations run inside their own batch.
  std::size_t play_all_cued_into(std::uint64_t start_position, LoopEffects& effects);
  std::size_t stop_all_to_cued_into(LoopEffects& effects);
  void abort_recording_into(LoopEffects& effects);
  // Sends a batch sorted by slot (messages without a slot first).
  void send(LoopEffects effects) const;

  // The loop of `slot` as the scheduler is to play it.
  SharedEvents scheduled_events(std::size_t slot, const SharedEvents& events, std::uint64_t length) const;
  // `slot` becomes Stopped (or Cued when it was cued) after playing.
  void stop_playing(std::size_t slot, LoopEffects& effects);
  void start_playing(std::size_t slot, std::uint64_t start_position, bool was_cued, LoopEffects& effects);
  // The slot as the scheduler may have it: playing, or overdubbing a loop.
  bool is_scheduled(std::size_t slot) const;

  std::shared_ptr<const core::Clock> clock_;

  std::optional<std::size_t> master_slot_;
  SchedulerBridge bridge_;
  std::array<LoopSlot, kSlotCount> slots_;
  std::deque<UndoEntry> undo_stack_;  // oldest first
  std::size_t max_undo_depth_ = kMaxUndoDepth;
  std::uint64_t default_cycle_length_ = 0;  // 0: no master cycle
  std::uint32_t sample_rate_ = kFallbackSampleRate;
};

}  // namespace loops
