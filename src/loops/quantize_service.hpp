#pragma once
// The quantized form of a slot's loop that the scheduler plays. Every event
// list the loop manager and the loop glue send to the scheduler goes through
// events_for_scheduler, so the scheduler always plays the slot's current
// quantize settings. Main thread.

#include <cstdint>

#include "loops/state.hpp"

namespace loops {

// The list the scheduler is to play for `slot` with these events and cycle
// length. A slot without any quantize setting hands over `events` itself,
// uncopied; otherwise a new list of effective_events with the slot's loop
// and per-pad settings and its frames per beat for `length`.
SharedEvents events_for_scheduler(const LoopSlot& slot, const SharedEvents& events, std::uint64_t length);

}  // namespace loops
