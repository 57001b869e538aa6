#pragma once
// A small model of a terminal screen for tests: replays the bytes a
// tui::Terminal writes (cursor moves, screen clears, SGR colours and
// attributes, cursor visibility, text) into a grid of cells, so a test can
// check that what reached the "screen" equals the buffer that was drawn.
// Anything it does not model (a line feed, an unknown sequence, text past
// the right edge) is recorded in problems(), which a test expects empty.

#include <string>
#include <string_view>
#include <vector>

#include "tui/ansi.hpp"
#include "tui/buffer.hpp"

namespace test_support {

class VtScreen {
 public:
  VtScreen(std::uint16_t width, std::uint16_t height);

  void feed(std::string_view bytes);

  struct Cell {
    std::string symbol = " ";
    tui::ansi::Pen pen;
    friend bool operator==(const Cell&, const Cell&) = default;
  };
  const Cell& at(std::uint16_t x, std::uint16_t y) const { return cells_[std::size_t{y} * width_ + x]; }
  std::vector<std::string> text_rows() const;
  bool cursor_visible() const { return cursor_visible_; }
  const std::vector<std::string>& problems() const { return problems_; }

  // Describes every cell whose symbol or pen differs from `buffer`'s (empty
  // when the screen shows exactly the buffer).
  std::vector<std::string> differences_from(const tui::Buffer& buffer) const;

 private:
  void csi(std::string_view params, char final);
  void sgr(std::string_view params);
  void text(std::string_view bytes);

  std::uint16_t width_;
  std::uint16_t height_;
  std::vector<Cell> cells_;
  std::uint16_t x_ = 0;
  std::uint16_t y_ = 0;
  tui::ansi::Pen pen_;
  bool cursor_visible_ = true;
  std::string partial_;  // an escape sequence or text split across feeds
  std::vector<std::string> problems_;
};

}  // namespace test_support
