#pragma once
// The help overlay: a tall centred box with the logo and a table of the
// main keys in sections. The frame drawing calls draw_help_overlay over the
// dimmed screen on every frame while help is shown; on the PERFORM tab the
// performance keys take the place of the pads, loops and scenes sections.
// Only draws. Main thread (drawing).

#include <string>
#include <vector>

#include "app/state.hpp"
#include "tui/frame.hpp"
#include "tui/rect.hpp"
#include "tui/text.hpp"

namespace ui {

// The box for a frame: min(width - 4, 50) x min(height - 2, 53), centred
// with integer halves.
tui::Rect help_box(tui::Rect frame_area);

// The overlay's lines for a box `box_width` wide: the logo, then the
// sections (45 lines on PERFORM, 49 on the other tabs).
std::vector<tui::Line> help_lines(app::AppTab tab, std::uint16_t box_width);

void draw_help_overlay(tui::Frame& frame, app::AppTab tab);

}  // namespace ui
