#pragma once
// Plain-text views of a buffer, for tests and snapshot tools: the text of
// each row, and a grid that names each cell's style with one character plus
// a legend of those styles. Any thread; they only read the buffer.

#include <string>
#include <vector>

#include "tui/buffer.hpp"
#include "tui/color.hpp"
#include "tui/style.hpp"

namespace tui {

// One string per row: the symbols left to right (a wide cluster's right
// half adds nothing, so each row shows as it would on screen).
std::vector<std::string> text_rows(const Buffer& buffer);

// "Reset", "Red", "LightCyan", "Indexed(50)", "Rgb(0,255,200)".
std::string describe(const Color& color);
// "Bold|Italic", or "None".
std::string describe(Modifier modifier);

struct StyleGrid {
  // One string per row, one character per cell: '.' for a cell in the
  // default style, otherwise a letter per distinct style ('a', 'b', ... in
  // order of first appearance, then 'A'..'Z', '0'..'9', then '?'). A wide
  // cluster's right half shows its left half's style, as on screen.
  std::vector<std::string> rows;
  // One line per letter: "a fg=Rgb(0,255,200) bg=Rgb(8,10,18) ul=Reset mod=Bold".
  std::vector<std::string> legend;
};

StyleGrid style_grid(const Buffer& buffer);

}  // namespace tui
