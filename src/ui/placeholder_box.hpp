#pragma once
// An empty rounded box with a title: what a pane of the CREATE screen shows
// until its own drawing exists. Main thread (drawing).

#include <string_view>

#include "tui/buffer.hpp"
#include "tui/rect.hpp"

namespace ui::placeholder_box {

// Rounded borders in Rgb(60,80,95) on the panel background, the title
// " {name} " at the top left.
void draw(tui::Buffer& buffer, tui::Rect area, std::string_view name);

}  // namespace ui::placeholder_box
