#pragma once
// The bounce dialog: the scene chain with each scene's length, the total
// duration, the output folder and the five option rows, with a key-hint
// line; while rendering, a progress gauge and the remaining time instead of
// the hints. Also the checkbox row, which other dialogs use for their
// option lists. Drawing only; main thread.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/bounce_modal.hpp"
#include "tui/frame.hpp"
#include "tui/text.hpp"

namespace ui::bounce_modal {

// Appends one option row: "  [X] " (green, bold) or "  [ ] " (grey), then
// the label; both on the selection colour when `row` is `selected_row`.
void push_checkbox_line(std::vector<tui::Line>& lines, std::size_t row, std::size_t selected_row,
                        std::string_view label, bool ticked);

// A chain entry's length at `sample_rate`: "12.5s" under a minute, else
// whole minutes and the remaining whole seconds of the rounded length
// ("1m30s"; 119.6 s reads "2m0s").
std::string entry_length_text(std::uint64_t frames, std::uint32_t sample_rate);

// The dialog over the whole frame, centred; `bouncing` with `progress`
// (0 to 1, clamped) draws the rendering phase.
void draw_bounce_modal(tui::Frame& frame, const app::BounceModalState& modal, bool bouncing, float progress);

}  // namespace ui::bounce_modal
