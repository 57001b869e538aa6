/*
 * Adjusts the caller's ListState first, then draws only the rows from its offset down, so items
 * out of view are not drawn. Each row is built in order: item style, symbol or indent, text,
 * highlight.
 */
#include "tui/list.hpp"

#include <algorithm>

#include "core/saturating.hpp"

#include "tui/paragraph.hpp"
#include "tui/unicode.hpp"

namespace tui {

void List::render(Rect area, Buffer& buffer) const {
  ListState state;
  render(area, buffer, state);
}

void List::render(Rect area, Buffer& buffer, ListState& state) const {
  // Laid out in the whole of `area`; what falls outside the buffer is cut.
  if (area.intersection(buffer.area()).is_empty()) return;
  buffer.set_style(area, style);
  Rect inner = area;
  if (block) {
    block->render(area, buffer);
    inner = block->inner(area);
  }
  if (items.empty()) {
    state.offset = 0;
    return;
  }
  // A selection past the end moves to the last item, and the caller's state keeps that change.
  if (state.selected && *state.selected >= items.size()) state.selected = items.size() - 1;
  if (inner.is_empty()) return;

  // Scroll just enough to show the selected row.
  const std::size_t rows = inner.height;
  state.offset = std::min(state.offset, items.size() - 1);
  if (state.selected) {
    const std::size_t sel = *state.selected;
    if (sel < state.offset) state.offset = sel;
    // Makes the selected row the bottom one: with 5 rows, offset 0 and item 7 selected, the offset
    // becomes 3. The condition implies sel >= rows, so the subtraction cannot wrap.
    if (sel >= state.offset + rows) state.offset = sel + 1 - rows;
  }

  const std::size_t symbol_width =
      highlight_symbol && state.selected ? display_width(*highlight_symbol) : 0;
  const std::string blank(symbol_width, ' ');
  // Drawing stops at the buffer's bottom edge, though the scrolling above counts the full inner
  // height.
  const std::size_t visible_rows =
      std::min<std::size_t>(rows, core::saturating_sub<std::uint16_t>(buffer.area().bottom(), inner.y));
  for (std::size_t i = state.offset; i < items.size() && i - state.offset < visible_rows; ++i) {
    const std::uint16_t y = static_cast<std::uint16_t>(inner.y + (i - state.offset));
    const Rect row{inner.x, y, inner.width, 1};
    const bool selected = state.selected == i;
    buffer.set_style(row, items[i].style);
    std::uint16_t x = inner.x;
    if (symbol_width > 0) {
      const std::string& mark = selected ? *highlight_symbol : blank;
      x = buffer.set_stringn(x, y, mark, inner.width, items[i].style).x;
    }
    const std::uint16_t used = static_cast<std::uint16_t>(x - inner.x);
    render_line(items[i].line, Rect{x, y, static_cast<std::uint16_t>(inner.width - used), 1}, Alignment::Left,
                buffer);
    // Comes last so that it wins over the styles of the item and its spans.
    if (selected) buffer.set_style(row, highlight_style);
  }
}

}  // namespace tui
