#pragma once
// The bounce dialog's drawing pieces. For now the checkbox row, which the
// bounce dialog and others use for their option lists. Main thread.

#include <cstddef>
#include <string_view>
#include <vector>

#include "tui/text.hpp"

namespace ui::bounce_modal {

// Appends one option row: "  [X] " (green, bold) or "  [ ] " (grey), then
// the label; both on the selection colour when `row` is `selected_row`.
void push_checkbox_line(std::vector<tui::Line>& lines, std::size_t row, std::size_t selected_row,
                        std::string_view label, bool ticked);

}  // namespace ui::bounce_modal
