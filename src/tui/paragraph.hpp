#pragma once
// Paragraph: lines of styled text in an area, optionally inside a Block.
// Lines are aligned (left, centred at floor((width - text) / 2), or right),
// optionally word-wrapped, and clipped at the area's edges: text that does not
// fit is cut, never drawn outside. Main thread.

#include <optional>

#include "tui/block.hpp"
#include "tui/buffer.hpp"
#include "tui/rect.hpp"
#include "tui/style.hpp"
#include "tui/text.hpp"

namespace tui {

struct Wrap {
  // Drop the white space at the start of every wrapped row (and of each line).
  bool trim = true;
};

struct Paragraph {
  Text text{};
  Style style{};  // patched over the whole area first
  std::optional<Block> block{};
  Alignment alignment = Alignment::Left;  // for lines without their own
  std::optional<Wrap> wrap{};             // none: each line is one row, cut at the edge

  void render(Rect area, Buffer& buffer) const;
};

// Draws one line in the row `area` (its first row): the line's style over
// the row, then the spans, placed by `alignment` and cut at the right edge.
void render_line(const Line& line, Rect area, Alignment alignment, Buffer& buffer);

}  // namespace tui
