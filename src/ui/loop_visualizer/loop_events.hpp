#pragma once
// The loop visualizer of the CREATE screen: the selected loop slot's events
// on a grid. For now an empty box titled " Loop Events ". Main thread
// (drawing).

#include "app/state.hpp"
#include "tui/buffer.hpp"
#include "tui/rect.hpp"

namespace ui::loop_visualizer {

void draw_loop_events(tui::Buffer& buffer, tui::Rect area, const app::AppState& state);

}  // namespace ui::loop_visualizer
