#pragma once
// Block: the frame around a panel or dialog. Draws borders on the chosen
// sides in one of four line sets, fills its area with its own style and puts
// a title on the top and/or bottom border, starting one cell after the
// corner. Titles are drawn over the border, so an unstyled title shows in the
// border's colours. inner() gives the area left for the content.
//
// Widgets (Block, Paragraph, List, Clear, Gauge) are aggregates set with
// designated initialisers and drawn on the main thread by the screens. They
// lay themselves out in the whole area they are given and write only the
// cells of it that lie in the buffer, so a box larger than the screen is cut
// off at the edge rather than drawn smaller.

#include <cstdint>
#include <optional>

#include "tui/buffer.hpp"
#include "tui/rect.hpp"
#include "tui/style.hpp"
#include "tui/text.hpp"

namespace tui {

enum class Borders : std::uint8_t {
  None = 0,
  Top = 1 << 0,
  Right = 1 << 1,
  Bottom = 1 << 2,
  Left = 1 << 3,
  All = 0x0F,
};
constexpr Borders operator|(Borders a, Borders b) {
  return static_cast<Borders>(static_cast<std::uint8_t>(a) | static_cast<std::uint8_t>(b));
}
constexpr bool has(Borders set, Borders side) {
  return (static_cast<std::uint8_t>(set) & static_cast<std::uint8_t>(side)) != 0;
}

// ┌─┐│└┘, ╭─╮│╰╯, ╔═╗║╚╝, ┏━┓┃┗┛
enum class BorderType : std::uint8_t { Plain, Rounded, Double, Thick };

struct Block {
  Borders borders = Borders::None;
  BorderType border_type = BorderType::Plain;
  Style border_style{};
  Style style{};  // patched over the whole area first
  std::optional<Line> title{};         // on the top row
  std::optional<Line> title_bottom{};  // on the bottom row

  // The area inside the borders; a title on a side without a border still
  // takes that row.
  Rect inner(Rect area) const;
  void render(Rect area, Buffer& buffer) const;
};

}  // namespace tui
