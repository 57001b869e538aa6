#include "loops/quantize_service.hpp"

namespace loops {

SharedEvents events_for_scheduler(const LoopSlot& slot, const SharedEvents& events, std::uint64_t length) {
  if (!slot.has_quantize_settings()) return events;
  return share_events(effective_events(events_of(events), slot.loop_quantize_params, slot.track_quantize_params,
                                       length, slot.samples_per_beat(length)));
}

}  // namespace loops
