#pragma once
// The loop glue of the sequence editor: moving the selected note in time and
// repairing the selection after notes were removed. Both act on the loops
// layer's selected slot and the editor's selection in the interface state.
// Main thread only.

#include "app/loops/namespace.hpp"

namespace app {
class AppState;
}

namespace app::loops {

// Moves the selected note one step earlier (negative direction) or later:
// a sixteenth of the loop's length, or a sixty-fourth when `fine`, at least
// one frame; never before 0 nor past the loop's last frame. Only a stopped,
// cued or playing loop changes; a playing loop's scheduler copy is replaced
// keeping its phase. Nothing without a selected note.
void sequence_editor_reposition_event(AppState& state, int direction, bool fine);

// After notes were removed: an empty loop (or a slot without one) closes the
// editor and clears its selection; otherwise the selection moves to a note
// that exists (the same track when it still has notes, else the lowest pad
// with notes).
void sequence_editor_adjust_after_delete(AppState& state);

}  // namespace app::loops
