#pragma once
// The body of the CREATE tab: the panes that create_layout chooses from the
// application state, each drawn by its own module (the trim view here).
// Called by the frame once per interface tick with the body area; reads the
// state, writes only the buffer. Main thread (drawing).

#include "app/state.hpp"
#include "tui/buffer.hpp"
#include "tui/rect.hpp"

namespace ui {

void draw_main(tui::Buffer& buffer, tui::Rect area, const app::AppState& state);

}  // namespace ui
