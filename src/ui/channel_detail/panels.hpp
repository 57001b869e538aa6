#pragma once
// The overlay's live panels, drawn by channel_detail.cpp: the level meter
// row, the ducking meter and the output history panel. Internal to the
// overlay; main thread.

#include <cstddef>

#include "app/state.hpp"
#include "tui/buffer.hpp"
#include "tui/color.hpp"
#include "tui/rect.hpp"

namespace ui::channel_detail {

// How long a raised peak stays on the meter.
inline constexpr std::chrono::seconds kPeakHold{2};

// "   Peak", the meter cells, and the level with its decibels.
void draw_level_meter(tui::Buffer& buffer, tui::Rect row, const app::AppState& state, std::size_t channel);

// The ducking reduction, lit from the right edge leftwards.
void draw_duck_meter(tui::Buffer& buffer, tui::Rect area, const app::AppState& state, std::size_t channel);

// The panel with its top rule: levels as mirrored columns, the trigger and
// cycle marks, the centre line and the ducking bars from the top.
void draw_history_panel(tui::Buffer& buffer, tui::Rect area, const app::AppState& state, std::size_t channel,
                        tui::Color color);

}  // namespace ui::channel_detail
