#pragma once
// The beat grid of a loop slot as the loop glue quantizes against it. Pure;
// main thread.

#include <cstdint>

#include "app/loops/namespace.hpp"
#include "loops/state.hpp"

namespace app::loops {

// Frames per beat of a cycle of `length` frames in the slot's time
// signature and bar count: length ÷ (bars × numerator × 4 ÷ denominator),
// truncated and saturating; `length` itself when that beat count is not a
// positive finite number (a denominator of 0 included).
std::uint64_t cycle_samples_per_beat(const LoopSlot& slot, std::uint64_t length);

}  // namespace app::loops
