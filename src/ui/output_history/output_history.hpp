#pragma once
// The output history box of the CREATE screen: the last 240 interface ticks
// of the ten channels' output levels, one screen column per moment, drawn as
// a mirrored column as tall as the loudest channel and coloured by the blend
// of the channels sounding then (older moments dimmer). The product logo sits
// in the box as a watermark; the border turns yellow while a loop slot is
// armed and red while one records. Pure drawing from the application state;
// main thread.

#include "app/state.hpp"
#include "tui/buffer.hpp"
#include "tui/rect.hpp"

namespace ui::output_history {

void draw_output_history_box(tui::Buffer& buffer, tui::Rect area, const app::AppState& state);

}  // namespace ui::output_history
