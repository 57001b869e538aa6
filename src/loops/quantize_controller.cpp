/*
 * Requantizes a slot's whole event list and sends it to the scheduler as one replacement, which
 * leaves the playing loop's length and start position as they are.
 */
#include "loops/quantize_controller.hpp"

namespace loops {

void notify_quantize_change(LoopManager& manager, std::size_t slot) {
  if (slot >= kSlotCount) return;
  const LoopSlot& s = manager.slots()[slot];
  // Uncommitted hits must be included, because the replacement overwrites the scheduler's entire
  // list.
  const std::optional<std::vector<LoopEvent>> events = s.state.all_events_including_uncommitted();
  if (!events || events->empty()) return;
  const std::optional<LoopState::Loop> loop = s.state.loop();
  if (!loop || loop->length == 0) return;
  manager.bridge().send({SchedulerUpdate::ReplaceEvents{
      share_events(effective_events(*events, s.loop_quantize_params, s.track_quantize_params, loop->length,
                                    s.samples_per_beat(loop->length))),
      slot}});
}

}  // namespace loops
