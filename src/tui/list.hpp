#pragma once
// List: one row per item, with the selected row highlighted. The highlight
// style is patched over the whole row; an optional highlight symbol marks the
// selected row and indents every row by its width while something is
// selected. ListState keeps the first visible row (the offset) between frames:
// the caller may set it, and rendering moves it just enough to keep the
// selected row in view. Main thread.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "tui/block.hpp"
#include "tui/buffer.hpp"
#include "tui/rect.hpp"
#include "tui/style.hpp"
#include "tui/text.hpp"

namespace tui {

struct ListItem {
  Line line{};
  Style style{};  // patched over the item's whole row before its text
};

struct ListState {
  std::size_t offset = 0;
  std::optional<std::size_t> selected{};
};

struct List {
  std::vector<ListItem> items{};
  std::optional<Block> block{};
  Style style{};            // patched over the whole area first
  Style highlight_style{};  // patched over the selected row, after its text
  std::optional<std::string> highlight_symbol{};

  void render(Rect area, Buffer& buffer, ListState& state) const;
  // Renders with nothing selected and the offset at 0.
  void render(Rect area, Buffer& buffer) const;
};

}  // namespace tui
