#pragma once
// The quantize dialog over the dimmed screen: a double-bordered box with the
// grid, swing and shift of the edited loop slot or track, the selected row
// highlighted with its adjust marker, and the digit keys of the grids. A
// pure view of the dialog's record. Main thread (drawing).

#include "app/quantize_modal.hpp"
#include "tui/frame.hpp"
#include "tui/text.hpp"

namespace ui::quantize_modal {

void draw_quantize_modal(tui::Frame& frame, const app::QuantizeModalState& modal);

// `text` centred in `width` cells, the odd blank on the right; text wider
// than `width` comes back unchanged.
std::string centered(std::string_view text, std::size_t width);

// The two lines of grid keys, built from the grid table in digit order:
// "[1] OFF  [2] 1/4  [3] 1/8  [4] 1/8T" and "[5] 1/16  [6] 1/16T  [7] 1/32",
// each after two blanks.
tui::Line grid_keys_line(char32_t first_digit, char32_t last_digit);

}  // namespace ui::quantize_modal
