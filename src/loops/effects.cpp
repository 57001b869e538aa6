#include "loops/effects.hpp"

namespace loops {

void SchedulerBridge::send(LoopEffects effects) const {
  if (!sender_) return;
  for (LoopEffect& effect : effects) {
    // A failed send means the scheduler has ended; the rest is tried anyway.
    (void)sender_->send(std::move(effect));
  }
}

}  // namespace loops
