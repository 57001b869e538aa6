#pragma once
// The data of a loop slot: LoopEvent (one recorded pad hit, with its JSON
// form inside the session and project files), LoopState (the slot's state
// machine) and LoopSlot (one of the ten slots, with its mute and quantize
// settings). The loop manager moves slots between states; this header holds
// the states and the rules that belong to a single slot: what a committed
// take becomes, which events a slot holds, and when it counts as muted.
//
// Every state that holds a committed loop holds its events as one shared,
// immutable list: several holders (the undo stack, the scheduler's queue, a
// saved copy) may share it, and a change builds a new list. A take being
// recorded is a plain growable list.
//
// Times count session-clock frames from the start of the loop's cycle;
// instants (`started_at`, `start_at`) are readings of the monotonic clock.
// Plain values; main thread.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "core/error.hpp"
#include "json/node.hpp"
#include "json/read.hpp"
#include "json/write.hpp"
#include "loops/quantize.hpp"

namespace loops {

// Loop slots, numbered 0 to 9.
inline constexpr std::size_t kSlotCount = 10;

// One recorded hit. Times count session-clock frames from the start of the
// loop's cycle.
struct LoopEvent {
  std::uint8_t pad_index = 0;  // the pad (channel) 0 to 9 that was hit
  std::uint64_t timestamp_samples = 0;
  std::uint8_t velocity = 0;  // hits from pads and MIDI carry 127
  std::optional<std::uint8_t> chop_index;  // none: the whole sample played
  // The unquantized time of a hit that was moved to a grid when recorded.
  std::optional<std::uint64_t> original_timestamp_samples;

  friend bool operator==(const LoopEvent&, const LoopEvent&) = default;
};

// JSON: {"pad_index", "timestamp_samples", "velocity", "chop_index",
// "original_timestamp_samples"}, all five always written (null for none).
// Reading requires the first three; the last two may be missing or null. The
// reader also takes an array of the five values in that order, of which the
// last two may be left off. Values are not range-checked here: the session
// reader and the loop manager drop events that name a pad of 10 or more.
core::Result<LoopEvent> read_json(const json::Node& node, json::Tag<LoopEvent>);
void write_json(json::Writer& out, const LoopEvent& event);

// A committed loop's events, shared and never changed in place.
using SharedEvents = std::shared_ptr<const std::vector<LoopEvent>>;
using Instant = std::chrono::steady_clock::time_point;

SharedEvents share_events(std::vector<LoopEvent> events);
// The events of a shared list; an absent list holds none.
const std::vector<LoopEvent>& events_of(const SharedEvents& events);

// Sorts by time, keeping events with equal times in their order.
void sort_by_time(std::vector<LoopEvent>& events);

class LoopState {
 public:
  struct Empty {};
  // Waiting for the first pad hit of a new recording.
  struct Armed {};
  // A committed loop armed to be overdubbed.
  struct ArmedOverdub {
    SharedEvents events;
    std::uint64_t length = 0;
  };
  struct Recording {
    std::vector<LoopEvent> take;  // the hits so far, in recording order
    Instant started_at;
  };
  struct OverdubRecording {
    // The session-clock frame at which the loop's playback started; none
    // when the overdub began without playback, so the scheduler does not
    // have the loop.
    std::optional<std::uint64_t> start_position;
    std::vector<LoopEvent> take;  // new hits, times within the cycle
    Instant started_at;
    SharedEvents base_events;  // the loop being overdubbed
    std::uint64_t length = 0;
  };
  struct Stopped {
    SharedEvents events;
    std::uint64_t length = 0;
  };
  struct Cued {
    std::uint64_t length = 0;
    SharedEvents events;
    std::optional<Instant> start_at;  // none: waits for an explicit start
  };
  struct Playing {
    std::optional<std::uint64_t> start_position;  // session-clock frame at start
    Instant started_at;
    SharedEvents events;
    std::uint64_t length = 0;
    bool was_cued = false;  // stopping by toggle or scene returns it to Cued
  };
  using Variant = std::variant<Empty, Armed, ArmedOverdub, Recording, OverdubRecording, Stopped, Cued, Playing>;

  // A committed loop: its events and cycle length.
  struct Loop {
    SharedEvents events;
    std::uint64_t length = 0;
  };

  LoopState() = default;
  template <typename S>
    requires(!std::is_same_v<std::remove_cvref_t<S>, LoopState> && std::is_constructible_v<Variant, S &&>)
  LoopState(S&& state) : value_(std::forward<S>(state)) {}  // implicit: a state is assigned as it is

  template <typename S>
  bool is() const {
    return std::holds_alternative<S>(value_);
  }
  template <typename S>
  S* get() {
    return std::get_if<S>(&value_);
  }
  template <typename S>
  const S* get() const {
    return std::get_if<S>(&value_);
  }
  const Variant& variant() const { return value_; }

  // The variant's name: "Empty", "Armed", ..., "Playing".
  std::string_view name() const;

  // Recording or OverdubRecording.
  bool is_recording() const;
  // Armed or ArmedOverdub.
  bool is_armed() const;
  // Stopped, Cued or Playing: a loop that can be played or edited.
  bool is_committed() const;
  // The committed loop of the states that hold one (ArmedOverdub,
  // OverdubRecording with its base loop, Stopped, Cued, Playing).
  std::optional<Loop> loop() const;

  // Every event the slot holds, the take in progress included: none for
  // Empty and Armed, a copy of the take for Recording, the base events then
  // the take sorted by time for OverdubRecording (base hits first among
  // equal times), a copy of the events otherwise.
  std::optional<std::vector<LoopEvent>> all_events_including_uncommitted() const;

 private:
  Variant value_;
};

struct TimeSignature {
  std::uint8_t beats_per_bar = 4;
  std::uint8_t beat_unit = 4;

  friend bool operator==(const TimeSignature&, const TimeSignature&) = default;
};

struct ScheduledList;

// One loop slot. Nothing changes the time signature or the bar count; they
// enter the quantize arithmetic with their fresh values (four beats a cycle).
struct LoopSlot {
  LoopState state;
  std::size_t index = 0;  // 0 to 9, fixed when the manager is built
  std::array<bool, kTrackCount> track_muted{};
  TrackQuantizeParams track_quantize_params{};
  bool muted = false;
  std::optional<QuantizeParams> loop_quantize_params;
  TimeSignature time_signature;
  std::uint8_t bars = 1;
  // The last quantized list made for the scheduler, with what it was made
  // from (quantize_service.hpp): a start of the same loop with the same
  // settings takes it as it is.
  mutable std::shared_ptr<const ScheduledList> scheduled_list;

  // Commits the take in progress as Stopped. A fresh take (Recording) gets
  // `length`; its hits keep their recording order, except that a hit at or
  // past a non-zero length is wrapped into the cycle (as the quantizer wraps
  // grid times) and the events are then sorted by time, so no hit of a take
  // that ran past its committed length is lost. An overdub keeps its own
  // length and merges its take into the loop, sorted by time. Other states
  // are left as they are.
  void stop_recording(std::uint64_t length);

  // True when `muted` is set, when all ten pads are muted, or, for a slot
  // that is not recording, when it holds events and every pad among them is
  // muted.
  bool is_effectively_muted() const;

  // Frames per beat of a cycle of `length` frames in this slot's signature.
  std::uint64_t samples_per_beat(std::uint64_t length) const;

  // True when the slot or any of its pads has a quantize setting.
  bool has_quantize_settings() const;
};

}  // namespace loops
