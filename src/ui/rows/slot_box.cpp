/*
 * Holds what the pads, loops and scenes rows share: splitting a row into areas, painting one box,
 * finding the focused row and darkening a colour. Each row gets its areas first, then paints one
 * box into each.
 */
#include "ui/rows/slot_box.hpp"

#include <array>

#include "tui/layout.hpp"
#include "tui/paragraph.hpp"
#include "ui/screen_route.hpp"

namespace ui::rows {

void draw_slot_box(tui::Buffer& buffer, tui::Rect area, const SlotBox& box) {
  const tui::Paragraph paragraph{
      .text = tui::Text{{tui::Line::styled("[" + box.label + "]", box.label_style), tui::Line{box.text}}},
      .block = tui::Block{.borders = tui::Borders::All,
                          .border_type = box.border_type,
                          .border_style = {.fg = box.border_color, .bg = kBoxBackground},
                          .style = {.bg = box.background},
                          .title = box.title},
  };
  paragraph.render(area, buffer);
}

std::vector<tui::Rect> slot_areas(tui::Rect row) {
  std::array<tui::Constraint, kSlotCount> tenths{};
  // The 10 has to match kSlotCount for the areas to fill the row; 80 columns give boxes of 8, with
  // 6 inside the borders.
  tenths.fill(tui::Constraint::ratio(1, 10));
  return tui::split(row, tui::Direction::Horizontal, tenths);
}

FocusedRow focused_row(const app::Location& location) {
  // Null when no slot screen is found, hence the checks before each use.
  const app::Route* screen = newest_slot_screen(location);
  if (screen != nullptr && screen->is<app::Route::Loops>()) return FocusedRow::Loops;
  if (screen != nullptr && screen->is<app::Route::Scenes>()) return FocusedRow::Scenes;
  return FocusedRow::Pads;
}

tui::Color divided(tui::Color color, std::uint8_t divisor) {
  // Colours without RGB channels cannot be scaled and come back as they are, as does any colour
  // for divisor 0.
  if (!color.is_rgb() || divisor == 0) return color;
  return tui::rgb(color.r() / divisor, color.g() / divisor, color.b() / divisor);
}

}  // namespace ui::rows
