#pragma once
// Small readers of a drawn cell buffer for the screen and dialog tests: a
// row's text, where a text starts, a column's symbols, and a buffer a
// dialog is drawn into. Header-only.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "tui/buffer.hpp"
#include "tui/dump.hpp"
#include "tui/text.hpp"

namespace ui_test {

inline std::string row_text(const tui::Buffer& buffer, std::uint16_t y) {
  const auto rows = tui::text_rows(buffer);
  const auto index = static_cast<std::size_t>(y - buffer.area().y);
  return index < rows.size() ? rows[index] : std::string();
}

inline std::string screen_text(const tui::Buffer& buffer) {
  std::string out;
  for (const std::string& row : tui::text_rows(buffer)) out.append(row).append("\n");
  return out;
}

struct Cell {
  std::uint16_t x = 0;
  std::uint16_t y = 0;
};

// The cell where `text` starts (the first match, row by row), matching
// cluster by cluster.
inline std::optional<Cell> find_text(const tui::Buffer& buffer, std::string_view text) {
  const tui::Rect area = buffer.area();
  for (std::uint16_t y = area.top(); y < area.bottom(); ++y) {
    for (std::uint16_t x = area.left(); x < area.right(); ++x) {
      std::string joined;
      for (std::uint16_t k = x; k < area.right() && joined.size() < text.size(); ++k) {
        joined.append(buffer.cell(k, y)->symbol());
      }
      if (joined.starts_with(text)) return Cell{x, y};
    }
  }
  return std::nullopt;
}

inline bool has_text(const tui::Buffer& buffer, std::string_view text) { return find_text(buffer, text).has_value(); }

// The symbols of column x from row `top` for `count` rows.
inline std::vector<std::string> column(const tui::Buffer& buffer, std::uint16_t x, std::uint16_t top,
                                       std::uint16_t count) {
  std::vector<std::string> symbols;
  for (std::uint16_t y = top; y < top + count; ++y) symbols.emplace_back(buffer.cell(x, y)->symbol());
  return symbols;
}

// The text of spans or of a line, spans joined.
inline std::string spans_text(const std::vector<tui::Span>& spans) {
  std::string text;
  for (const tui::Span& span : spans) text += span.content;
  return text;
}
inline std::string line_text(const tui::Line& line) { return spans_text(line.spans); }

inline const tui::Cell& at(const tui::Buffer& buffer, std::uint16_t x, std::uint16_t y) { return *buffer.cell(x, y); }

// A buffer of w × h that one dialog is drawn into, with its readers; a test
// derives from it and draws in its constructor.
struct DrawnBuffer {
  DrawnBuffer(std::uint16_t w, std::uint16_t h) : buffer(tui::Buffer::empty({0, 0, w, h})) {}
  std::string text() const { return screen_text(buffer); }
  bool has(std::string_view needle) const { return has_text(buffer, needle); }
  // The first cell of `needle`; a missing text fails the test (and gives the top-left cell).
  const tui::Cell& at(std::string_view needle) const {
    const auto cell = find_text(buffer, needle);
    EXPECT_TRUE(cell) << needle << "\n" << text();
    return *buffer.cell(cell ? cell->x : 0, cell ? cell->y : 0);
  }
  tui::Buffer buffer;
};

}  // namespace ui_test
