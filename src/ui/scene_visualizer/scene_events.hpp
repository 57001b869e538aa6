#pragma once
// The scene visualizer of the CREATE screen: the selected scene's loops.
// For now an empty box titled " Scene Events ". Main thread (drawing).

#include "app/state.hpp"
#include "tui/buffer.hpp"
#include "tui/rect.hpp"

namespace ui::scene_visualizer {

void draw_scene_events(tui::Buffer& buffer, tui::Rect area, const app::AppState& state);

}  // namespace ui::scene_visualizer
