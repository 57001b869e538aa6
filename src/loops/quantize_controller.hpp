#pragma once
// Brings the scheduler's copy of a loop up to date after the slot's quantize
// settings changed (the quantize dialog, the pads screen, the confirm
// dialog). Main thread.

#include <cstddef>

#include "loops/manager.hpp"

namespace loops {

// Sends ReplaceEvents with every event of the slot (an overdub's take
// included) quantized with the slot's settings, when the slot holds a loop
// of a non-zero length and any events. The scheduler applies it only to a
// loop it plays; a stopped or cued loop takes the new settings when it next
// starts. A slot above 9 is ignored.
void notify_quantize_change(LoopManager& manager, std::size_t slot);

}  // namespace loops
