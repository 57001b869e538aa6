/*
 * Turns the editor's track and note selection into a position in the caller's event list.
 */
#include "ui/loop_visualizer.hpp"

#include <algorithm>
#include <utility>

namespace ui::loop_visualizer {

std::optional<std::size_t> SequenceEditorState::global_event_index(const std::vector<loops::LoopEvent>& events) const {
  if (!selected_track || !selected_event) return std::nullopt;
  std::vector<std::pair<std::size_t, std::uint64_t>> track;  // (list index, time)
  for (std::size_t i = 0; i < events.size(); ++i) {
    if (events[i].pad_index == *selected_track) track.emplace_back(i, events[i].timestamp_samples);
  }
  if (*selected_event >= track.size()) return std::nullopt;
  // Sorting loses the list order, hence the stored index: times 500 and 100 at indexes 0 and 3
  // make note 0 index 3.
  std::stable_sort(track.begin(), track.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
  return track[*selected_event].first;
}

}  // namespace ui::loop_visualizer
