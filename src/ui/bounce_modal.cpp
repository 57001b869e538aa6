#include "ui/bounce_modal.hpp"

#include <optional>
#include <string>

#include "tui/color.hpp"
#include "tui/style.hpp"

namespace ui::bounce_modal {

void push_checkbox_line(std::vector<tui::Line>& lines, std::size_t row, std::size_t selected_row,
                        std::string_view label, bool ticked) {
  const std::optional<tui::Color> background = row == selected_row ? std::optional(tui::rgb(40, 50, 70)) : std::nullopt;
  const tui::Style box =
      ticked ? tui::Style{.fg = tui::rgb(0, 255, 0), .bg = background, .add_modifier = tui::Modifier::Bold}
             : tui::Style{.fg = tui::rgb(100, 105, 115), .bg = background};
  tui::Line line;
  line.spans.push_back(tui::Span::styled(ticked ? "  [X] " : "  [ ] ", box));
  line.spans.push_back(tui::Span::styled(std::string(label), {.fg = tui::rgb(235, 238, 255), .bg = background}));
  lines.push_back(std::move(line));
}

}  // namespace ui::bounce_modal
