#pragma once
// Clear: resets every cell of an area to a blank with the terminal's default
// colours and no modifiers, so a dialog drawn next does not show what lay
// beneath it. Main thread.

#include "tui/buffer.hpp"
#include "tui/rect.hpp"

namespace tui {

struct Clear {
  void render(Rect area, Buffer& buffer) const;
};

}  // namespace tui
