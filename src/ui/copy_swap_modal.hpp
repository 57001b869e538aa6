#pragma once
// The three destination pickers over the dimmed screen: swap a channel with
// another, copy a loop slot or a scene into an empty one. One layout serves
// all three: a double-bordered box sized to its rows (at most the frame less
// 4 columns and 2 rows), one row per target with its key label, the selected
// row highlighted and kept in view, and a key-hint line. They differ in
// title, width, colours and row text. Pure views of the pickers' states;
// main thread (drawing).

#include "app/copy_swap_modal.hpp"
#include "drum_pads/state.hpp"
#include "mixer/state.hpp"
#include "tui/frame.hpp"

namespace ui::copy_swap_modal {

// Rows name the target channel: its user-given name, else its pad's name,
// else "(empty)".
void draw_swap_modal(tui::Frame& frame, const app::SwapModalState& modal, const mixer::MixerState& mixer,
                     const drum_pads::DrumPads& pads);
void draw_copy_loop_modal(tui::Frame& frame, const app::CopyLoopModalState& modal);
// Title and border in the source scene's palette colour, each row's "■ " in
// the target's.
void draw_copy_scene_modal(tui::Frame& frame, const app::CopySceneModalState& modal);

}  // namespace ui::copy_swap_modal
