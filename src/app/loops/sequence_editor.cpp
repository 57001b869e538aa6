#include "app/loops/sequence_editor.hpp"

#include <algorithm>
#include <optional>
#include <vector>

#include "app/state.hpp"
#include "core/saturating.hpp"
#include "loops/quantize_service.hpp"

namespace app::loops {
namespace {

constexpr unsigned kCoarseShift = 4;  // a sixteenth of the loop
constexpr unsigned kFineShift = 6;    // a sixty-fourth

LoopSlot* selected_slot(AppState& state) {
  if (state.ui.selected_loop >= ::loops::kSlotCount) return nullptr;
  return &state.services.loops.slots()[state.ui.selected_loop];
}

std::uint64_t last_frame(std::uint64_t length) { return length == 0 ? 0 : length - 1; }

// The loop's events with event `index` moved to `at`, in a committed state
// of the same kind; a playing loop's scheduler copy follows. The list is
// sorted again (the scheduler walks it in time order, so a note moved past
// others must not wait for the next cycle), and a note's unquantized time
// moves with it (a quantized slot plays from that time). Returns the moved
// note's index among its pad's notes, for the editor's selection.
std::optional<std::size_t> move_event(LoopManager& manager, LoopSlot& slot, std::size_t index, std::uint64_t at) {
  std::optional<std::size_t> note;
  auto replace = [&](SharedEvents& events) {
    std::vector<LoopEvent> moved = events_of(events);
    LoopEvent& event = moved[index];
    event.timestamp_samples = at;
    if (event.original_timestamp_samples) event.original_timestamp_samples = at;
    std::vector<std::size_t> order(moved.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&moved](std::size_t a, std::size_t b) {
      return moved[a].timestamp_samples < moved[b].timestamp_samples;
    });
    std::vector<LoopEvent> sorted;
    sorted.reserve(moved.size());
    std::size_t same_pad_before = 0;
    for (const std::size_t i : order) {
      if (i == index) note = same_pad_before;
      if (moved[i].pad_index == moved[index].pad_index) ++same_pad_before;
      sorted.push_back(moved[i]);
    }
    events = share_events(std::move(sorted));
    return events;
  };
  if (auto* stopped = slot.state.get<LoopState::Stopped>()) {
    replace(stopped->events);
  } else if (auto* cued = slot.state.get<LoopState::Cued>()) {
    replace(cued->events);
  } else if (auto* playing = slot.state.get<LoopState::Playing>()) {
    const SharedEvents events = replace(playing->events);
    manager.bridge().send(
        {SchedulerUpdate::ReplaceEvents{events_for_scheduler(slot, events, playing->length), slot.index}});
  }
  return note;
}

std::optional<std::uint8_t> lowest_pad_with_events(const std::vector<LoopEvent>& events) {
  std::optional<std::uint8_t> lowest;
  for (const LoopEvent& event : events) {
    if (!lowest || event.pad_index < *lowest) lowest = event.pad_index;
  }
  return lowest;
}

}  // namespace

void sequence_editor_reposition_event(AppState& state, int direction, bool fine) {
  LoopSlot* slot = selected_slot(state);
  if (slot == nullptr) return;
  const std::optional<LoopState::Loop> loop = slot->state.loop();
  if (!loop) return;
  const std::vector<LoopEvent>& events = events_of(loop->events);
  const std::optional<std::size_t> index = state.ui.sequence_editor.global_event_index(events);
  if (!index) return;

  const std::uint64_t length = loop->length;
  const std::uint64_t step = std::max<std::uint64_t>(length >> (fine ? kFineShift : kCoarseShift), 1);
  const std::uint64_t at = events[*index].timestamp_samples;
  const std::uint64_t moved =
      direction < 0 ? core::saturating_sub(at, step) : std::min(core::saturating_add(at, step), last_frame(length));
  if (moved == at) return;
  const std::optional<std::size_t> note =
      move_event(state.services.loops, *slot, *index, std::min(moved, last_frame(length)));
  // The selection stays on the moved note wherever the sort put it.
  if (note) state.ui.sequence_editor.selected_event = note;
}

void sequence_editor_adjust_after_delete(AppState& state) {
  ui::loop_visualizer::SequenceEditorState& editor = state.ui.sequence_editor;
  LoopSlot* slot = selected_slot(state);
  const std::optional<LoopState::Loop> loop = slot == nullptr ? std::nullopt : slot->state.loop();
  const std::vector<LoopEvent>& events = loop ? events_of(loop->events) : events_of(nullptr);
  if (events.empty()) {
    editor = {};
    return;
  }
  if (editor.selected_track) {
    const auto count =
        static_cast<std::size_t>(std::count_if(events.begin(), events.end(), [&](const LoopEvent& event) {
          return event.pad_index == *editor.selected_track;
        }));
    if (count > 0) {
      editor.selected_event = editor.selected_event ? std::min(count - 1, *editor.selected_event) : 0;
      return;
    }
  }
  editor.selected_track = lowest_pad_with_events(events);
  editor.selected_event = 0;
}

}  // namespace app::loops
