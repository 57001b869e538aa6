/*
 * Hands the scheduler either the caller's own shared list or a quantized one, and keeps the latest
 * quantized list in the slot with the inputs it was made from, so that a repeated request costs a
 * comparison.
 */
#include "loops/quantize_service.hpp"

#include <memory>

namespace loops {

bool ScheduledList::made_from(const LoopSlot& slot, const SharedEvents& from, std::uint64_t cycle) const {
  // The shared lists are never changed, and the kept one keeps its list
  // alive, so the same pointer means the same events.
  return source == from && length == cycle && loop_quantize_params == slot.loop_quantize_params &&
         track_quantize_params == slot.track_quantize_params && time_signature == slot.time_signature &&
         bars == slot.bars;
}

SharedEvents events_for_scheduler(const LoopSlot& slot, const SharedEvents& events, std::uint64_t length) {
  if (!slot.has_quantize_settings()) return events;
  if (slot.scheduled_list && slot.scheduled_list->made_from(slot, events, length)) return slot.scheduled_list->events;
  SharedEvents quantized = share_events(effective_events(events_of(events), slot.loop_quantize_params,
                                                         slot.track_quantize_params, length,
                                                         slot.samples_per_beat(length)));
  // `events` is stored as the source and `quantized` as the result. made_from compares the source
  // by pointer, so an equal list built separately is quantized anew, and each new record replaces
  // the kept one whole.
  slot.scheduled_list = std::make_shared<const ScheduledList>(ScheduledList{events, length, slot.loop_quantize_params,
                                                                            slot.track_quantize_params,
                                                                            slot.time_signature, slot.bars, quantized});
  return quantized;
}

}  // namespace loops
