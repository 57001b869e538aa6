#pragma once
// One cell of the screen: a grapheme cluster with its colours and modifiers.
// A wide cluster (two columns) lives in its left cell; the cell to its right
// is its continuation, with an empty symbol and width 0. Buffer keeps that
// pairing intact; code that edits cells directly must keep it too. A plain
// value, owned by the buffer that holds it.

#include <cstdint>
#include <string>
#include <string_view>

#include "tui/color.hpp"
#include "tui/style.hpp"

namespace tui {

class Cell {
 public:
  Cell() = default;

  std::string_view symbol() const { return symbol_; }
  // 1 or 2 for a cell that shows a cluster, 0 for a wide cluster's right half.
  std::uint8_t width() const { return width_; }
  bool is_continuation() const { return width_ == 0; }

  // Sets the symbol as it stands; `width` must be its display width.
  // Neighbouring cells are not looked at (see Buffer::set_symbol).
  Cell& set_symbol(std::string_view symbol, std::uint8_t width) {
    symbol_.assign(symbol);
    width_ = width;
    return *this;
  }
  // (Not through set_symbol: g++ 12 at -O2 misreads assign() from a literal
  // as an overlapping copy and warns.)
  Cell& set_blank() {
    symbol_.resize(1);
    symbol_[0] = ' ';
    width_ = 1;
    return *this;
  }
  Cell& set_continuation() {
    symbol_.clear();
    width_ = 0;
    return *this;
  }

  Cell& set_style(const Style& style) {
    if (style.fg) fg = *style.fg;
    if (style.bg) bg = *style.bg;
    if (style.underline_color) underline_color = *style.underline_color;
    modifier = (modifier | style.add_modifier) & ~style.sub_modifier;
    return *this;
  }
  Style style() const { return Style{fg, bg, underline_color, modifier, Modifier::None}; }

  // Back to a blank with the terminal's default colours and no modifiers.
  void reset() {
    set_blank();
    fg = bg = underline_color = Color::reset();
    modifier = Modifier::None;
  }

  friend bool operator==(const Cell&, const Cell&) = default;

  Color fg;
  Color bg;
  Color underline_color;
  Modifier modifier = Modifier::None;

 private:
  std::string symbol_ = " ";
  std::uint8_t width_ = 1;
};

}  // namespace tui
