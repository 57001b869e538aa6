#pragma once
// Key-hint text: turns "Press [r] to record" into a line whose bracketed key
// names are drawn in the one key style of the interface (Rgb(255,200,50),
// bold, no background, so the cell keeps what was drawn beneath). Pure; any
// thread.

#include <string_view>

#include "tui/style.hpp"
#include "tui/text.hpp"

namespace ui::text {

inline constexpr tui::Style kKeyStyle{.fg = tui::rgb(255, 200, 50), .add_modifier = tui::Modifier::Bold};

// Splits `text` into spans: each "[" up to the next "]" (both included) in
// the key style, everything else in `base`. An unclosed "[" and what follows
// stay in the base style; there is no nesting, and no span is empty. The
// brackets are found as bytes, which is safe in UTF-8.
tui::Line highlight_keys(std::string_view text, const tui::Style& base);

}  // namespace ui::text
