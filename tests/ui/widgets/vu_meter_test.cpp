// The level meter: rows lit per level, the gradient, the silent picture and
// the markers.
#include "ui/widgets/vu_meter/vu_meter.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "support/tui_print.hpp"

namespace {

using ui::widgets::vu_meter::VuMeter;

// Symbols from the bottom row up in column 0.
std::vector<std::string> bottom_up(const tui::Buffer& buffer) {
  std::vector<std::string> rows;
  for (int y = buffer.area().height - 1; y >= 0; --y) rows.emplace_back(buffer.cell(0, static_cast<std::uint16_t>(y))->symbol());
  return rows;
}

int lit_rows(const tui::Buffer& buffer) {
  int lit = 0;
  for (const std::string& s : bottom_up(buffer)) lit += s == "█";
  return lit;
}

tui::Buffer draw(const VuMeter& meter, std::uint16_t width, std::uint16_t height) {
  tui::Buffer buffer = tui::Buffer::empty(tui::Rect{0, 0, width, height});
  meter.render(buffer.area(), buffer);
  return buffer;
}

TEST(UiVuMeter, LightsRowsByDecibels) {
  struct Case {
    float level;
    int rows;
  };
  for (const Case& c : std::vector<Case>{{1.0f, 10}, {0.5f, 7}, {0.25f, 5}, {0.1f, 4}, {0.001f, 0}, {0.0f, 0},
                                         {-1.0f, 0}, {std::numeric_limits<float>::quiet_NaN(), 0}}) {
    EXPECT_EQ(lit_rows(draw(VuMeter{.level = c.level}, 1, 10)), c.rows) << "level " << c.level;
  }
}

TEST(UiVuMeter, GradientRunsFromTheColourThroughYellowToOrange) {
  struct Case {
    bool active;
    float level;
    std::vector<tui::Color> bottom_up;
  };
  const std::vector<Case> cases{
      {true, 1.0f, {tui::rgb(255, 60, 60), tui::rgb(255, 157, 30), tui::rgb(255, 255, 0), tui::rgb(255, 160, 0)}},
      // A silent strip's still picture: a third of the brightness.
      {false, 0.3f, {tui::rgb(85, 20, 20), tui::rgb(85, 52, 10)}},
  };
  for (const Case& c : cases) {
    const tui::Buffer buffer = draw(VuMeter{.color = tui::rgb(255, 60, 60), .level = c.level, .active = c.active}, 2, 4);
    for (std::size_t b = 0; b < 4; ++b) {
      const tui::Cell& cell = *buffer.cell(1, static_cast<std::uint16_t>(3 - b));
      EXPECT_EQ(cell.bg, tui::rgb(8, 10, 18));
      if (b < c.bottom_up.size()) {
        EXPECT_EQ(cell.symbol(), "█") << "row " << b;
        EXPECT_EQ(cell.fg, c.bottom_up[b]) << "row " << b;
      } else {
        EXPECT_EQ(cell.symbol(), "░") << "row " << b;
      }
    }
  }
}

TEST(UiVuMeter, MarkersAndReduction) {
  // A present peak of 0 sits on the bottom row.
  EXPECT_EQ(bottom_up(draw(VuMeter{.peak = 0.0f, .level = 0.0f}, 1, 6))[0], "▀");
  // The threshold line wins over lit cells; armed makes it white.
  const tui::Buffer armed = draw(VuMeter{.threshold = 1.0f, .level = 1.0f, .armed = true}, 1, 4);
  EXPECT_EQ(armed.cell(0, 0)->symbol(), "┄");
  EXPECT_EQ(armed.cell(0, 0)->fg, tui::rgb(255, 255, 255));
  // Half the height ducked, from the top; lit cells under it take the blend.
  const tui::Buffer ducked = draw(VuMeter{.color = tui::rgb(255, 60, 60), .level = 1.0f, .reduction = 0.5f}, 1, 4);
  EXPECT_EQ(ducked.cell(0, 0)->fg, tui::rgb(255, 100, 30));
  EXPECT_EQ(ducked.cell(0, 1)->fg, tui::rgb(255, 100, 30));
  EXPECT_EQ(ducked.cell(0, 2)->fg, tui::rgb(255, 157, 30));
  // Inactive meters hide the reduction.
  EXPECT_EQ(draw(VuMeter{.level = 0.0f, .reduction = 1.0f, .active = false}, 1, 4).cell(0, 0)->symbol(), "░");
}

TEST(UiVuMeter, DrawsOnlyInsideTheBuffer) {
  tui::Buffer buffer = tui::Buffer::empty(tui::Rect{0, 0, 2, 2});
  VuMeter{.level = 1.0f}.render(tui::Rect{1, 1, 50, 50}, buffer);
  EXPECT_EQ(buffer.cell(1, 1)->symbol(), "█");
  VuMeter{.level = 1.0f}.render(tui::Rect{0, 0, 0, 5}, buffer);
}

}  // namespace
