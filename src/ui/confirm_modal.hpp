#pragma once
// The confirm dialog: the small yes-or-no box before every destructive or
// final action, with its title, one line of question and two buttons
// (cancel on the left, confirm on the right). The frame draws it as its
// very last overlay and decides the dimming beneath it. Main thread.

#include "app/confirm.hpp"
#include "tui/frame.hpp"

namespace ui::confirm_modal {

// Draws the dialog: a modal box 7 high and 50 wide, or as wide as the
// question needs (its cells plus the border and a free cell on each side,
// within the screen), titled in Rgb(255,0,200); the question and the button
// row centred by byte lengths (the button row by the untrimmed label lengths
// plus 12, so it sits two cells left of the exact centre), each line cut at
// the border.
void draw_confirm_modal(tui::Frame& frame, const app::ConfirmModal& modal);

}  // namespace ui::confirm_modal
