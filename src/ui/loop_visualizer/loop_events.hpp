#pragma once
// The loop view of the CREATE screen: the selected loop slot in a box whose
// title names the slot, its state and its length; the slot's hits on the
// event grid (committed and, while recording or overdubbing, uncommitted),
// the playhead bar, the time ruler and a footer with the state badge and,
// while the sequence editor is open, its keys. Also the two readings the
// scene view shares: the output's sample rate and a playing loop's position.
// Pure drawing from the application state; main thread.

#include <cstdint>

#include "app/state.hpp"
#include "loops/state.hpp"
#include "tui/buffer.hpp"
#include "tui/rect.hpp"

namespace ui::loop_visualizer {

void draw_loop_events(tui::Buffer& buffer, tui::Rect area, const app::AppState& state);

// The output player's sample rate; 44100 without a player or a rate.
std::uint32_t view_sample_rate(const app::AppState& state);

// Frames since a playing or overdubbing loop started: the session clock less
// the start frame (never below 0) when the start is a frame, else the time
// since its start instant × `sample_rate`, truncated. 0 for other states.
std::uint64_t loop_position(const app::AppState& state, const loops::LoopState& loop, std::uint32_t sample_rate);

}  // namespace ui::loop_visualizer
