#pragma once
// The file browser pane of the CREATE screen: a rounded box listing the
// current folder (or, in flatten mode, every audio file below the flatten
// root) with a kind badge per row, a star on starred files, the selection
// highlighted and kept centred, a trim hint on the selected audio row while
// the pane has the focus, and one line of key hints at the bottom. Only the
// rows on screen are built, so a long folder costs what its visible rows
// cost. Reads the state, writes the buffer. Main thread (drawing).

#include <cstddef>

#include "app/route.hpp"
#include "app/state.hpp"
#include "tui/buffer.hpp"
#include "tui/rect.hpp"
#include "tui/text.hpp"

namespace ui {

void draw_browser(tui::Buffer& buffer, tui::Rect area, const app::AppState& state);

// "[↑/↓] nav  [0-9] assign  [t] trim  [*] star  [SHIFT+A] flatten" (the last
// label "dir mode" in flatten mode), keys in the key style.
tui::Line browser_hint_line(bool flatten);

namespace browser {

// The first row shown so that the selection sits in the middle:
// 0 when all `rows` fit in `height`, else min(rows - height,
// max(0, selected - height / 2)), in saturating arithmetic.
std::size_t scroll_offset(std::size_t rows, std::size_t height, std::size_t selected);

// The flatten route and the browser panels of the pads, loops and scenes
// screens.
bool is_focused(const app::Route& route);

}  // namespace browser
}  // namespace ui
