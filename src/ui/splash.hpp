#pragma once
// The splash screen, the first frame after the terminal takeover: the logo
// and "Loading..." centred on the dark background, shown while the rest of
// the start-up runs. Main thread.

#include "core/error.hpp"
#include "tui/frame.hpp"
#include "tui/terminal.hpp"

namespace ui::splash {

// Draws the splash into `frame`, converting it to 256 colours when the
// terminal lacks true colour.
void render(tui::Frame& frame);

// Draws the splash as one frame through `terminal` (every cell is sent, as
// it is the first frame) and leaves the cursor hidden.
[[nodiscard]] core::Result<void> draw(tui::Terminal& terminal);

}  // namespace ui::splash
