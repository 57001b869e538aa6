#pragma once
// The output history box of the CREATE screen: the recent output of the ten
// channels, drawn above the mixer and the visualizers. For now an empty box
// titled " Output History ". Main thread (drawing).

#include "app/state.hpp"
#include "tui/buffer.hpp"
#include "tui/rect.hpp"

namespace ui::output_history {

void draw_output_history_box(tui::Buffer& buffer, tui::Rect area, const app::AppState& state);

}  // namespace ui::output_history
