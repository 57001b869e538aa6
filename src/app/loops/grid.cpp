#include "app/loops/grid.hpp"

namespace app::loops {

std::uint64_t cycle_samples_per_beat(const LoopSlot& slot, std::uint64_t length) {
  // The engine's arithmetic takes care of every other count; a zero
  // denominator would make the beat count infinite there.
  if (slot.time_signature.beat_unit == 0) return length;
  return slot.samples_per_beat(length);
}

}  // namespace app::loops
