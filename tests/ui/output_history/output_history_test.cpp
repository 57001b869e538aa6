// The output history box: border colours, the logo, which columns carry
// history and how they are coloured.
#include "ui/output_history/output_history.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "support/app_state_fixture.hpp"
#include "support/tui_print.hpp"
#include "ui/support/screen.hpp"

namespace {

// A fresh buffer for each call keeps marks of an earlier drawing from being mistaken for new ones.
tui::Buffer draw(const app::AppState& state, std::uint16_t width, std::uint16_t height) {
  tui::Buffer buffer = tui::Buffer::empty(tui::Rect{0, 0, width, height});
  ui::output_history::draw_output_history_box(buffer, buffer.area(), state);
  return buffer;
}

// Records `ticks` columns with channel levels given per channel.
void record(app::AppState& state, std::size_t ticks, const std::array<float, 10>& levels) {
  // The second set of levels stays at zero throughout, so what is drawn comes from the first set
  // alone.
  const std::array<float, 10> none{};
  for (std::size_t i = 0; i < ticks; ++i) state.services.output_buffer.record_tick(levels, none);
}

// Looks for a full block between the top and bottom border rows. Partial blocks do not count, so
// the thin floor drawn for silence is not taken for a bar.
bool column_has_bar(const tui::Buffer& buffer, std::uint16_t x) {
  for (std::uint16_t y = 1; y + 1 < buffer.area().height; ++y) {
    const std::string s(buffer.cell(x, y)->symbol());
    if (s == "█") return true;
  }
  return false;
}

TEST(UiOutputHistory, BorderFollowsTheLoopSlots) {
  struct Case {
    std::vector<loops::LoopState> states;
    tui::Color border;
  };
  // Recording outranks armed even when the armed slot comes first, and overdubbing has the same
  // red as recording. With no slot set the border is grey.
  const std::vector<Case> cases{
      {{}, tui::rgb(60, 70, 85)},
      {{loops::LoopState::Armed{}}, tui::rgb(255, 255, 0)},
      {{loops::LoopState::Armed{}, loops::LoopState::Recording{}}, tui::rgb(255, 0, 0)},
      {{loops::LoopState::OverdubRecording{}}, tui::rgb(255, 0, 0)},
  };
  for (const Case& c : cases) {
    // A new fixture for each case, so slot states set by one case cannot colour the border of the
    // next.
    test_support::AppStateFixture fixture;
    for (std::size_t i = 0; i < c.states.size(); ++i) fixture.state().services.loops.slots()[i].state = c.states[i];
    const tui::Buffer buffer = draw(fixture.state(), 60, 12);
    EXPECT_EQ(buffer.cell(0, 0)->symbol(), "╭");
    EXPECT_EQ(buffer.cell(0, 0)->fg, c.border);
  }
}

TEST(UiOutputHistory, StartsWithBorderAndLogoOnly) {
  test_support::AppStateFixture fixture;
  const tui::Buffer buffer = draw(fixture.state(), 60, 12);
  // Inner height 10: the logo's top row is 1 + (10 − 7) / 2 = 2, from column 3.
  const auto logo = ui_test::find_text(buffer, "__     __");
  ASSERT_TRUE(logo.has_value());
  EXPECT_EQ(logo->x, 3);
  EXPECT_EQ(logo->y, 2);
  EXPECT_EQ(buffer.cell(3, 2)->fg, tui::rgb(0, 255, 200));
  EXPECT_TRUE(ui_test::has_text(buffer, "S  A  M  P  L  E  R"));
  // Columns 1 to 58 are the whole inside of a box 60 wide. Without recorded ticks none of them may
  // hold a bar.
  for (std::uint16_t x = 1; x < 59; ++x) EXPECT_FALSE(column_has_bar(buffer, x)) << x;
}

TEST(UiOutputHistory, OnlyTheNewestColumnsCarryHistory) {
  test_support::AppStateFixture fixture;
  app::AppState& state = fixture.state();
  std::array<float, 10> loud{};
  loud[0] = 1.0f;
  // The 120 ticks take up 30 columns, which is four ticks to a column. In the same way 240 ticks
  // fill all 60 inner columns.
  record(state, 120, loud);
  // Inner width 60 and 120 ticks: the rightmost 30 columns.
  const tui::Buffer buffer = draw(state, 62, 12);
  // The 1 is the left border. Inner column 29 is the last one without history, 30 holds the oldest
  // ticks and 59 the newest.
  EXPECT_FALSE(column_has_bar(buffer, 1 + 29));
  EXPECT_TRUE(column_has_bar(buffer, 1 + 30));
  EXPECT_TRUE(column_has_bar(buffer, 1 + 59));
  // Channel 0 is Auto without a sample: (60,70,85) faded by the column's age.
  const double fade = 0.3 + 0.7 * std::sqrt(59.0 / 60.0);
  // The newest column is the last of 60, index 59, so its fade is about 0.994 and not quite 1. The
  // expected colour works out as (59, 69, 84) once the fractions are cut off.
  const tui::Cell& newest = *buffer.cell(60, 6);
  EXPECT_EQ(newest.fg, tui::rgb(static_cast<std::uint8_t>(60 * fade), static_cast<std::uint8_t>(70 * fade),
                                static_cast<std::uint8_t>(85 * fade)));
  // Half above the centre row (6), half from it down: rows 1 to 10 of 10.
  EXPECT_EQ(buffer.cell(60, 1)->symbol(), "█");
  // A level of 1.0 reaches both the first and the last inner row.
  EXPECT_EQ(buffer.cell(60, 10)->symbol(), "█");
}

TEST(UiOutputHistory, ChannelsBlendAndSilenceDrawsAFloor) {
  test_support::AppStateFixture fixture;
  app::AppState& state = fixture.state();
  state.services.mixer.colors[0] = mixer::ChannelColor::Red;   // (255,60,60)
  state.services.mixer.colors[1] = mixer::ChannelColor::Gray;  // (140,140,140)
  // Equal levels make the blend a plain average of the two colours, so the expected value needs no
  // weights.
  std::array<float, 10> two{};
  two[0] = 0.5f;
  two[1] = 0.5f;
  two[2] = std::numeric_limits<float>::quiet_NaN();  // counts as silence
  record(state, 240, two);
  const tui::Buffer buffer = draw(state, 62, 12);
  const double fade = 0.3 + 0.7 * std::sqrt(59.0 / 60.0);
  // Each colour is faded and cut to a whole number before averaging: 255 gives 253, 140 gives 139
  // and 60 gives 59. The result is (196, 99, 99). A NaN level let into such a sum would spoil all
  // of it.
  auto faded = [&](int c) { return std::floor(c * fade); };
  const tui::Color expected = tui::rgb(static_cast<std::uint8_t>((faded(255) + faded(140)) / 2),
                                       static_cast<std::uint8_t>((faded(60) + faded(140)) / 2),
                                       static_cast<std::uint8_t>((faded(60) + faded(140)) / 2));
  EXPECT_EQ(buffer.cell(60, 6)->fg, expected);

  // A second fixture is needed, since the loud ticks stay in the first one's history.
  test_support::AppStateFixture quiet;
  record(quiet.state(), 240, std::array<float, 10>{});
  const tui::Buffer silent = draw(quiet.state(), 62, 12);
  // The floor sits in row 5, directly above the centre row 6. It marks columns that have history
  // but no sound.
  EXPECT_EQ(silent.cell(60, 5)->symbol(), "▁");       // outside the logo
  EXPECT_EQ(silent.cell(60, 5)->fg, tui::rgb(40, 50, 60));
  // Column 10 lies within the logo, and the floor must not be drawn over it.
  EXPECT_NE(silent.cell(10, 5)->symbol(), "▁");       // under the logo
}

TEST(UiOutputHistory, EverySizeDraws) {
  test_support::AppStateFixture fixture;
  std::array<float, 10> loud{};
  // Twice the full level, so the bar heights have to be limited to the box as well.
  loud.fill(2.0f);
  record(fixture.state(), 300, loud);
  // The widths and heights run from a single cell up past the borders. Most of these sizes have no
  // room for the logo, and the main demand is that drawing returns.
  for (std::uint16_t w : {1, 2, 3, 4, 5, 44}) {
    for (std::uint16_t h : {1, 2, 3, 4, 9}) {
      const tui::Buffer buffer = draw(fixture.state(), w, h);
      if (h == 2 && w > 3) {
        EXPECT_FALSE(column_has_bar(buffer, w - 2));
      }
    }
  }
  // A box lower than the logo keeps the logo inside itself.
  tui::Buffer framed = tui::Buffer::empty(tui::Rect{0, 0, 40, 20});
  // Only 3 rows are left inside the borders of this box, while the logo needs 7. The offset of (5,
  // 5) leaves blank cells on every side, so anything spilling out can be seen.
  ui::output_history::draw_output_history_box(framed, tui::Rect{5, 5, 20, 5}, fixture.state());
  for (std::uint16_t y = 0; y < 20; ++y) {
    for (std::uint16_t x = 0; x < 40; ++x) {
      if (!tui::Rect{5, 5, 20, 5}.contains(x, y)) {
        // Stops at the first stray cell, as one spilled logo would otherwise report a long list of
        // them.
        ASSERT_EQ(framed.cell(x, y)->symbol(), " ") << x << "," << y;
      }
    }
  }
  tui::Buffer small = tui::Buffer::empty(tui::Rect{0, 0, 3, 3});
  // The area is far larger than the buffer of 3 by 3, so drawing has to keep to the buffer.
  // Returning normally is the whole check.
  ui::output_history::draw_output_history_box(small, tui::Rect{0, 0, 200, 40}, fixture.state());
}

}  // namespace
