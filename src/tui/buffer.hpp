#pragma once
// The cell grid that every screen draws into. A Buffer covers one Rect of the
// screen (normally all of it, from 0,0); coordinates passed to it are screen
// coordinates. Every write is clipped to the buffer: a call may name cells
// outside it, and those are left alone.
//
// Text goes in through set_string and its relatives, which split it into
// grapheme clusters, drop control characters (C0, DEL, C1) and replace invalid
// UTF-8, so outside text (file names, port names, server messages) can never
// write an escape sequence to the terminal. A wide cluster takes two cells;
// writing over either half of one blanks its other half, so no half-cluster
// is ever left on screen.
//
// Main thread only (it is drawing state); not thread-safe.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "tui/cell.hpp"
#include "tui/rect.hpp"
#include "tui/style.hpp"
#include "tui/text.hpp"

namespace tui {

// Where a text write stopped: the cell after the last one written.
struct Position {
  std::uint16_t x = 0;
  std::uint16_t y = 0;
  friend constexpr bool operator==(const Position&, const Position&) = default;
};

class Buffer {
 public:
  Buffer() = default;
  static Buffer empty(Rect area);
  static Buffer filled(Rect area, const Cell& cell);

  const Rect& area() const { return area_; }
  const std::vector<Cell>& content() const { return content_; }
  // Every cell, row by row, for passes over the whole frame (colour
  // conversion, dimming). Edits must keep wide clusters' halves paired.
  std::span<Cell> cells() { return content_; }

  // The cell at screen position x, y, or null outside the buffer.
  Cell* cell(std::uint16_t x, std::uint16_t y);
  const Cell* cell(std::uint16_t x, std::uint16_t y) const;
  // REQUIRES: area().contains(x, y)
  std::size_t index_of(std::uint16_t x, std::uint16_t y) const {
    return std::size_t{static_cast<std::uint16_t>(y - area_.y)} * area_.width + static_cast<std::uint16_t>(x - area_.x);
  }

  // Writes `text` from x, y rightwards in `style` (patched over each cell's
  // style), stopping at the buffer's right edge; a wide cluster that would
  // not fit whole is not written.
  Position set_string(std::uint16_t x, std::uint16_t y, std::string_view text, const Style& style);
  // As set_string, also stopping after `max_width` cells.
  Position set_stringn(std::uint16_t x, std::uint16_t y, std::string_view text, std::size_t max_width,
                       const Style& style);
  Position set_span(std::uint16_t x, std::uint16_t y, const Span& span, std::size_t max_width);
  // Writes the spans one after another, each in the line's style patched by
  // the span's. The line's alignment is ignored here (widgets apply it).
  Position set_line(std::uint16_t x, std::uint16_t y, const Line& line, std::size_t max_width);

  // Puts one symbol (one cluster, taken as it is) at x, y in `style`, keeping
  // wide clusters whole. Used by widgets for border and block glyphs.
  void set_symbol(std::uint16_t x, std::uint16_t y, std::string_view symbol, const Style& style);

  // Patches `style` over every cell of `area` that lies in the buffer.
  void set_style(Rect area, const Style& style);

  // Every cell back to a blank with default colours.
  void reset();
  // Covers `area` from now on; every cell blank.
  void resize(Rect area);

 private:
  // Writes a measured cluster of `width` cells at x, y, first blanking the
  // halves of wide clusters it breaks. REQUIRES: x + width <= right edge.
  void put_cluster(std::uint16_t x, std::uint16_t y, std::string_view symbol, std::uint8_t width,
                   const Style& style);

  Rect area_;
  std::vector<Cell> content_;
};

}  // namespace tui
