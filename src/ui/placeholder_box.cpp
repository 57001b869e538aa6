/*
 * Draws a pane as nothing but a titled frame, filled with the same background colour as the modal
 * dialogs so that border and inside match.
 */
#include "ui/placeholder_box.hpp"

#include <fmt/format.h>

#include "tui/block.hpp"
#include "ui/modal.hpp"

namespace ui::placeholder_box {

void draw(tui::Buffer& buffer, tui::Rect area, std::string_view name) {
  const tui::Block box{
      .borders = tui::Borders::All,
      .border_type = tui::BorderType::Rounded,
      .border_style = {.fg = tui::rgb(60, 80, 95), .bg = modal::kBackground},
      .style = {.bg = modal::kBackground},
      .title = tui::Line::raw(fmt::format(" {} ", name)),
  };
  box.render(area, buffer);
}

}  // namespace ui::placeholder_box
