#include "ui/waveform_util/symmetric_column.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "support/tui_print.hpp"
#include "ui/support/screen.hpp"

namespace {

using ui::waveform_util::draw_symmetric_column;
using ui::waveform_util::tip_index;

TEST(ui_symmetric_column, TipIndexRoundsTheFractionToEighths) {
  struct Case {
    float extent;
    std::size_t index;
  };
  const Case cases[] = {
      {1.5f, 3},     // X = 4
      {0.0625f, 0},  // X = 0.5 rounds away from zero to 1
      {0.05f, 0},    // X = 0.4 rounds to 0
      {0.99f, 7},    // X = 7.92 rounds to 8, capped
      {2.75f, 5},    // X = 6
      {3.0f, 0},     // whole: no fraction
      {-1.0f, 0},
      {std::numeric_limits<float>::quiet_NaN(), 0},
      {std::numeric_limits<float>::infinity(), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.extent);
    EXPECT_EQ(tip_index(c.extent), c.index);
  }
}

// One column in a buffer 1 wide and 6 high, centre row 3.
TEST(ui_symmetric_column, GlyphsFromTheCentreOutwards) {
  struct Case {
    const char* name;
    float up;
    float down;
    std::vector<std::string> rows;  // top to bottom
  };
  const Case cases[] = {
      {"half of six rows", 1.5f, 1.5f, {" ", "▄", "█", "█", "▀", " "}},
      {"whole extents", 2.0f, 1.0f, {" ", "█", "█", "█", " ", " "}},
      {"small tips", 0.3f, 0.3f, {" ", " ", "▂", "▔", " ", " "}},
      {"silent", 0.0f, 0.0f, {" ", " ", " ", " ", " ", " "}},
      {"full", 3.0f, 3.0f, {"█", "█", "█", "█", "█", "█"}},
      {"beyond the edges", 9.5f, 9.5f, {"▄", "█", "█", "█", "█", "█"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tui::Buffer buffer = tui::Buffer::empty({0, 0, 1, 6});
    draw_symmetric_column(buffer, 0, 3, buffer.area(), {}, c.up, c.down);
    EXPECT_EQ(ui_test::column(buffer, 0, 0, 6), c.rows);
  }
}

// Upward rows above the buffer's top land on row 0, where the last (tip)
// cell is what remains.
TEST(ui_symmetric_column, UpwardRowsSaturateAtTheTop) {
  tui::Buffer buffer = tui::Buffer::empty({0, 0, 1, 4});
  draw_symmetric_column(buffer, 0, 1, buffer.area(), {}, 3.5f, 0.0f);
  EXPECT_EQ(ui_test::column(buffer, 0, 0, 4), (std::vector<std::string>{"▄", " ", " ", " "}));
}

TEST(ui_symmetric_column, WritesOnlyInsideTheClipWithTheStyle) {
  tui::Buffer buffer = tui::Buffer::empty({0, 0, 3, 8});
  const tui::Style style{.fg = tui::rgb(0, 255, 200), .add_modifier = tui::Modifier::Bold};
  const tui::Rect clip{1, 2, 1, 4};
  draw_symmetric_column(buffer, 1, 4, clip, style, std::numeric_limits<float>::infinity(), 1e30f);
  draw_symmetric_column(buffer, 0, 4, clip, style, 3.0f, 3.0f);  // outside the clip's columns
  for (std::uint16_t y = 0; y < 8; ++y) {
    for (std::uint16_t x = 0; x < 3; ++x) {
      SCOPED_TRACE(testing::Message() << x << "," << y);
      const tui::Cell& cell = ui_test::at(buffer, x, y);
      if (clip.contains(x, y)) {
        // An infinite extent draws nothing; 1e30 fills the lower half.
        EXPECT_EQ(std::string(cell.symbol()), y >= 4 ? "█" : " ");
        if (y >= 4) {
          EXPECT_EQ(cell.fg, *style.fg);
          EXPECT_EQ(cell.modifier, tui::Modifier::Bold);
        }
      } else {
        EXPECT_EQ(std::string(cell.symbol()), " ");
      }
    }
  }
}

}  // namespace
