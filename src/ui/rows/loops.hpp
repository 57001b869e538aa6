#pragma once
// The loops row under the CREATE body: one box per loop slot with its key
// label and its state in words (ARMED, REC, PLAY, MUTE▶, ...), coloured by
// the state, the slot's palette colour, the row's focus and the selected
// slot. Main thread (drawing).

#include <array>
#include <cstddef>

#include "app/state.hpp"
#include "loops/state.hpp"
#include "tui/buffer.hpp"
#include "tui/rect.hpp"
#include "ui/rows/slot_box.hpp"

namespace ui::rows {

extern const std::array<tui::Color, kSlotCount> kLoopPalette;

// `selected` is the selected slot of a focused row; `track_mode` is the open
// sequence editor, which keeps the double border off.
SlotBox loop_box(const loops::LoopSlot& slot, std::size_t index, bool selected, bool row_focused, bool track_mode);

void draw_loops_row(tui::Buffer& buffer, tui::Rect area, const app::AppState& state);

}  // namespace ui::rows
