#pragma once
// The sample-source list over the dimmed screen: a double-line box titled
// " Select Source for Channel N " with one row per source (its key, its
// label and, for a source that cannot be chosen now, why) and a key-hint
// row. The row under the cursor is highlighted; the list scrolls just far
// enough to keep it visible. Main thread; draws only.

#include "app/source_selection_modal.hpp"
#include "tui/frame.hpp"

namespace ui::source_selection_modal {

void draw_source_selection_modal(tui::Frame& frame, const app::SourceSelectionState& list);

}  // namespace ui::source_selection_modal
