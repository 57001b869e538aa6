#pragma once
// The online catalogue browser's overlay: one of five layouts by the browse
// state's phase (the category list, the search box, the waiting box, the
// error box, and the results browser with its list, details and waveform
// panels). Reads the state only; draws nothing without one. Main thread.

#include <chrono>
#include <cstddef>
#include <string_view>

#include "app/state.hpp"
#include "tui/frame.hpp"

namespace ui::splice_browse {

// The spinner frame of a loading row: (ms since the epoch / 100) mod 10;
// frame 0 before the epoch.
std::string_view spinner_frame_at(std::chrono::system_clock::time_point now);

// The first row the results list shows for `selected` in a list area of
// `height` rows holding `count` rows.
std::size_t first_visible_row(std::size_t count, std::size_t height, std::size_t selected);

// The displayed name: the part after the last "/".
std::string_view displayed_name(std::string_view name);

void draw_splice_browse_overlay(tui::Frame& frame, const app::AppState& state);

}  // namespace ui::splice_browse
