/*
 * Computes the content area of a framed box and draws the box into a Buffer. render() works in
 * layers, each over the one before: the area's style, the edges, the corners, then the titles.
 * inner() must reserve the same rows and columns that render() draws on, so a change to one needs
 * the matching change in the other.
 */
#include "tui/block.hpp"

#include <string_view>

#include "core/saturating.hpp"

namespace tui {
namespace {

struct LineSet {
  std::string_view top_left, top_right, bottom_left, bottom_right, vertical, horizontal;
};

constexpr LineSet kPlain{"┌", "┐", "└", "┘", "│", "─"};
constexpr LineSet kRounded{"╭", "╮", "╰", "╯", "│", "─"};
constexpr LineSet kDouble{"╔", "╗", "╚", "╝", "║", "═"};
constexpr LineSet kThick{"┏", "┓", "┗", "┛", "┃", "━"};

const LineSet& line_set(BorderType type) {
  switch (type) {
    case BorderType::Rounded: return kRounded;
    case BorderType::Double: return kDouble;
    case BorderType::Thick: return kThick;
    case BorderType::Plain: break;
  }
  return kPlain;
}

}  // namespace

// Takes one cell off each used side. With all borders, a 10 by 4 area at 0,0 becomes 8 by 2 at
// 1,1. A title and a border on the same side share one row. The origin moves only if there is a
// cell to give up, and the sizes stop at zero, so tiny areas come out empty instead of wrapping
// around.
Rect Block::inner(Rect area) const {
  Rect r = area;
  if (has(borders, Borders::Left)) {
    r.x = core::saturating_add<std::uint16_t>(r.x, std::min<std::uint16_t>(r.width, 1));
    r.width = core::saturating_sub<std::uint16_t>(r.width, 1);
  }
  if (has(borders, Borders::Top) || title) {
    r.y = core::saturating_add<std::uint16_t>(r.y, std::min<std::uint16_t>(r.height, 1));
    r.height = core::saturating_sub<std::uint16_t>(r.height, 1);
  }
  if (has(borders, Borders::Right)) r.width = core::saturating_sub<std::uint16_t>(r.width, 1);
  if (has(borders, Borders::Bottom) || title_bottom) r.height = core::saturating_sub<std::uint16_t>(r.height, 1);
  return r;
}

void Block::render(Rect area, Buffer& buffer) const {
  // The geometry follows `area` even where it leaves the buffer: a box that
  // pokes out is cut off at the screen's edge, not drawn smaller. Only the
  // loops are bounded by the visible part.
  const Rect visible = area.intersection(buffer.area());
  if (visible.is_empty()) return;
  buffer.set_style(area, style);

  const LineSet& set = line_set(border_type);
  const bool top = has(borders, Borders::Top);
  const bool bottom = has(borders, Borders::Bottom);
  const bool left = has(borders, Borders::Left);
  const bool right = has(borders, Borders::Right);
  // The early return above rules out an empty area, so there is a last column and a last row to
  // name.
  const auto last_x = static_cast<std::uint16_t>(area.right() - 1);
  const auto last_y = static_cast<std::uint16_t>(area.bottom() - 1);

  for (std::uint16_t x = visible.left(); x < visible.right(); ++x) {
    if (top) buffer.set_symbol(x, area.y, set.horizontal, border_style);
    if (bottom) buffer.set_symbol(x, last_y, set.horizontal, border_style);
  }
  for (std::uint16_t y = visible.top(); y < visible.bottom(); ++y) {
    if (left) buffer.set_symbol(area.x, y, set.vertical, border_style);
    if (right) buffer.set_symbol(last_x, y, set.vertical, border_style);
  }
  // The edge loops also run through the corner cells, so the corners have to be drawn after them;
  // set_symbol drops those outside the buffer.
  if (top && left) buffer.set_symbol(area.x, area.y, set.top_left, border_style);
  if (top && right) buffer.set_symbol(last_x, area.y, set.top_right, border_style);
  if (bottom && left) buffer.set_symbol(area.x, last_y, set.bottom_left, border_style);
  if (bottom && right) buffer.set_symbol(last_x, last_y, set.bottom_right, border_style);

  // Titles start one cell after the corner and stop before the far border.
  const auto title_x = static_cast<std::uint16_t>(left ? area.x + 1 : area.x);
  // Width 10 with both side borders leaves 8 cells for a title; width 1 with both leaves 0, and
  // set_line then writes nothing.
  const std::size_t title_room = core::saturating_sub<std::size_t>(area.width, std::size_t{left} + std::size_t{right});
  if (title) buffer.set_line(title_x, area.y, *title, title_room);
  if (title_bottom) buffer.set_line(title_x, last_y, *title_bottom, title_room);
}

}  // namespace tui
