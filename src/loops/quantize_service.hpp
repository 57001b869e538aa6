#pragma once
// The quantized form of a slot's loop that the scheduler plays. Every event
// list the loop manager and the loop glue send to the scheduler goes through
// events_for_scheduler, so the scheduler always plays the slot's current
// quantize settings. Main thread.

#include <cstdint>
#include <optional>

#include "loops/state.hpp"

namespace loops {

// The list the scheduler is to play for `slot` with these events and cycle
// length. A slot without any quantize setting hands over `events` itself,
// uncopied; otherwise the effective_events with the slot's loop and per-pad
// settings and its frames per beat for `length`. That list is kept in the
// slot: asked again for the same events (the same shared list), length,
// settings, time signature and bars, it comes back without being computed
// again. So a loop cued to start later has its list made when it is cued,
// and the engine tick that starts it only hands it over.
SharedEvents events_for_scheduler(const LoopSlot& slot, const SharedEvents& events, std::uint64_t length);

// What a slot's kept list was made from, and the list.
struct ScheduledList {
  SharedEvents source;
  std::uint64_t length = 0;
  std::optional<QuantizeParams> loop_quantize_params;
  TrackQuantizeParams track_quantize_params{};
  TimeSignature time_signature;
  std::uint8_t bars = 1;
  SharedEvents events;

  // Made from exactly these inputs.
  bool made_from(const LoopSlot& slot, const SharedEvents& from, std::uint64_t cycle) const;
};

}  // namespace loops
