#pragma once
// The loop sequence editor's selection, kept in the interface state
// (AppUiState.sequence_editor) and drawn by the loop view: a track (pad) and
// a note within it, plus the editor's flags. The loop keys and the loop glue
// change it; global_event_index maps it to an event of the shown loop.
// Plain value; main thread.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "loops/state.hpp"

namespace ui::loop_visualizer {

struct SequenceEditorState {
  // The pad 0 to 9 under the cursor; none: the whole loop is selected.
  std::optional<std::uint8_t> selected_track;
  // The k-th event of the selected track in time order.
  std::optional<std::size_t> selected_event;
  // The time (frames) the note being moved had when moving began.
  std::optional<std::uint64_t> reposition_origin;
  bool open = false;           // the editor is shown
  bool repositioning = false;  // Left and Right move the selected note

  // The index into `events` of the selected note: the selected track's
  // events taken in time order (stable, so equal times keep list order),
  // then the selected_event-th of them. None without a track or a note, or
  // when the note index is past the track's events.
  std::optional<std::size_t> global_event_index(const std::vector<loops::LoopEvent>& events) const;

  friend bool operator==(const SequenceEditorState&, const SequenceEditorState&) = default;
};

}  // namespace ui::loop_visualizer
