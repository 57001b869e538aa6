#pragma once
// The mirrored column of block characters that every waveform on screen is
// made of: a bar that reaches `up` rows above a centre row and `down` rows
// from it downwards, the cell farthest from the centre drawn as a partial
// block ("▁".."█" upwards, "▔".."█" downwards) for the fraction of a row.
// The waveform widgets, the output history, the channel editor and the
// recorder view all draw with it. Main thread (drawing).

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "tui/buffer.hpp"
#include "tui/rect.hpp"
#include "tui/style.hpp"

namespace ui::waveform_util {

inline constexpr std::string_view kFullBlock = "█";

// The partial block of a tip cell whose extent is `extent` rows: index
// i = 0 when X = round((extent - floor(extent)) × 8) is 0, else min(X, 8) - 1.
// Non-finite or negative extents give 0.
std::size_t tip_index(float extent);
std::string_view upward_tip(std::size_t index);
std::string_view downward_tip(std::size_t index);

// Draws ⌈up⌉ cells on the rows above `center_y` (a row above the buffer's
// top counts as row 0) and ⌈down⌉ cells from `center_y` downwards, each "█"
// but the farthest one of a side whose extent is not whole, which takes its
// tip glyph. A cell is written (symbol set, `style` applied) only inside
// `clip` and the buffer. A non-finite or negative extent draws nothing on
// its side; the work is bounded by `clip`, whatever the extents.
void draw_symmetric_column(tui::Buffer& buffer, std::uint16_t x, std::uint16_t center_y, tui::Rect clip,
                           const tui::Style& style, float up, float down);

}  // namespace ui::waveform_util
