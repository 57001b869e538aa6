// The event grid's rows, playhead bar and time ruler, and the grid geometry
// that the loop and scene views share.
#include "ui/event_grid/event_grid.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/tui_print.hpp"
#include "ui/support/screen.hpp"

namespace {

namespace grid = ui::event_grid;

tui::Buffer one_row(std::uint16_t width) { return tui::Buffer::empty(tui::Rect{0, 0, width, 1}); }

TEST(UiEventGrid, ColumnsOfPositionsAndGridLines) {
  // w = 43: the last cell column c is 40.
  struct Case {
    double fraction;
    std::int64_t column;
  };
  // The fraction is multiplied by the last column, rounded and held at that column: 88199/88200 of
  // 40 is 39.9995 and gives 40, 1.5 is held at 40, and 0.0125 gives 0.5, which rounds up to 1.
  for (const Case& c : std::vector<Case>{{0.5, 20}, {88199.0 / 88200.0, 40}, {0.0, 0}, {1.5, 40}, {0.0125, 1}}) {
    EXPECT_EQ(grid::column_of(c.fraction, 40), c.column) << c.fraction;
  }
  // The lines are the inner borders of equal parts, one fewer than the parts: 16 parts at 1.5, 8
  // at 3.0 and 4 at 6.0, where 40 / 4 puts them at 10, 20 and 30.
  EXPECT_EQ(grid::beat_grid_columns(1.5, 40).size(), 15u);
  EXPECT_EQ(grid::beat_grid_columns(3.0, 40).size(), 7u);
  EXPECT_EQ(grid::beat_grid_columns(6.0, 40), (std::vector<std::int64_t>{10, 20, 30}));
  // A last column of -1 leaves no cells. The list keeps its three entries, all left of the first
  // cell.
  EXPECT_TRUE(grid::beat_grid_columns(6.0, -1) == (std::vector<std::int64_t>{-1, -1, -1}));
  // Halves round up, and negative values become 0.
  EXPECT_EQ(grid::nearest(2.5), 3);
  EXPECT_EQ(grid::nearest(-3.0), 0);
}

TEST(UiEventGrid, RowsPerGridHeight) {
  struct Case {
    std::uint16_t height;
    std::vector<std::size_t> pads;
  };
  // With too few lines for ten pads each second pad is shown, not the first five. One line leaves
  // pad 0 and no height gives no rows.
  for (const Case& c : std::vector<Case>{{12, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}}, {5, {0, 2, 4, 6, 8}}, {1, {0}}, {0, {}}}) {
    std::vector<std::size_t> pads;
    for (const auto& place : grid::grid_rows(tui::Rect{0, 3, 20, c.height})) pads.push_back(place.pad);
    EXPECT_EQ(pads, c.pads) << c.height;
  }
  // Twenty lines give each pad two, so the tenth starts at 3 + 9 * 2 = 21.
  EXPECT_EQ(grid::grid_rows(tui::Rect{0, 3, 20, 20})[9].area.y, 21);
}

TEST(UiEventGrid, CellPrecedence) {
  // A row 12 wide: label "1 " then ten cells.
  struct Case {
    std::string name;
    grid::EventGridRow row;
    grid::EventGridFlags flags;
    grid::EventGridSelection selection;
    std::string text;
  };
  // Turns each layer on, so what a case hides is hidden by precedence and not by a flag.
  const grid::EventGridFlags all{.recent = true, .selection = true, .grid = true, .pending = true};
  // Column n is drawn in cell n + 2, after the label. Where layers meet, a chop digit replaces the
  // hit mark, the playhead covers a hit, and a muted row shows m for its hits even under the
  // playhead, while the selection's brackets stay around it.
  const std::vector<Case> cases{
      {"plain hits, chop digit and grid", {.hit_columns = {0, 3}, .hit_chops = {{3, 7}}, .grid_columns = {5}, .width = 12},
       all, {}, "1 ●··7·┊····"},
      {"playhead over a hit and recent hits before it",
       {.show_playhead = true, .playhead_column = 3, .hit_columns = {1, 2, 3, 9}, .width = 22}, all, {},
       "1 ·███·····●··········"},
      {"muted hides everything behind m",
       {.show_playhead = true, .playhead_column = 3, .hit_columns = {3, 5}, .width = 12, .muted = true}, all,
       {.is_selected_track = true, .has_selected_event = true, .selected_column = 5}, "1 ···m[m]···"},
      {"selected note with brackets", {.hit_columns = {5}, .width = 12}, all,
       {.is_selected_track = true, .has_selected_event = true, .selected_column = 5}, "1 ····[●]···"},
      {"repositioned note", {.hit_columns = {5}, .width = 12}, all,
       {.is_selected_track = true, .has_selected_event = true, .selected_column = 5, .reposition = true}, "1 ····[◆]···"},
      {"pending hits only with the flag", {.pending_columns = {1}, .width = 12}, {.recent = true, .grid = true}, {},
       "1 ··········"},
      {"pending hits", {.pending_columns = {1}, .pending_chops = {{1, 2}}, .width = 12}, all, {}, "1 ·2········"},
      {"label only at width 2", {.hit_columns = {0}, .width = 2}, all, {}, "1 "},
  };
  for (const Case& c : cases) {
    // The buffer is as wide as the row, so the comparison covers each cell, trailing dots
    // included.
    tui::Buffer buffer = one_row(static_cast<std::uint16_t>(c.row.width));
    grid::draw_pad_row(buffer, buffer.area(), c.row, c.flags, c.selection);
    EXPECT_EQ(ui_test::row_text(buffer, 0), c.text) << c.name;
  }
}

TEST(UiEventGrid, LabelAndSelectionStyles) {
  tui::Buffer buffer = one_row(12);
  // Pads count from 0 but the label from 1, so pad 3 shows "4".
  grid::draw_pad_row(buffer, buffer.area(), {.hit_columns = {5}, .pad = 3, .width = 12},
                     {.selection = true}, {.is_selected_track = true, .has_selected_event = true, .selected_column = 5});
  EXPECT_EQ(buffer.cell(0, 0)->symbol(), "4");
  EXPECT_EQ(buffer.cell(0, 0)->fg, tui::rgb(0, 255, 255));
  EXPECT_TRUE(tui::contains(buffer.cell(0, 0)->modifier, tui::Modifier::Reversed));
  // Column 5 lies in cell 7, behind the two label cells.
  EXPECT_EQ(buffer.cell(7, 0)->bg, tui::rgb(0, 255, 255));
  EXPECT_EQ(buffer.cell(3, 0)->fg, tui::rgb(40, 45, 55));  // the selected track's dim dots
}

TEST(UiEventGrid, PlayheadBar) {
  struct Case {
    std::uint16_t width;
    bool show;
    double fraction;
    std::string text;
  };
  // The bar leaves the two label cells blank and uses the rest, so at width 10 fraction 1.0 falls
  // in the last of 8 cells. Width 3 has a single cell, which the playhead takes, and width 2 has
  // none.
  for (const Case& c : std::vector<Case>{{10, true, 1.0, "  ───────▼"},
                                         {10, true, 0.0, "  ▼───────"},
                                         {10, false, 0.5, "  ────────"},
                                         {3, true, 0.5, "  ▼"},
                                         {2, true, 0.5, "  "}}) {
    tui::Buffer buffer = one_row(c.width);
    grid::draw_playhead_bar(buffer, buffer.area(), c.show, true, c.fraction);
    EXPECT_EQ(ui_test::row_text(buffer, 0), c.text) << c.width << " " << c.fraction;
  }
}

TEST(UiEventGrid, TimeRuler) {
  struct Case {
    std::uint16_t width;
    std::uint64_t length;
    std::string text;
  };
  // Length is in samples: 4 * 44100 at 44100 per second is 4 s, with half of it in the middle.
  // Width 10 has room for the start and end labels only, and below that the ruler stays blank. A
  // length of 0 still prints its labels.
  for (const Case& c : std::vector<Case>{{30, 4 * 44100, "  0s          2.0s      4.0s  "},
                                         {30, 0, "  0s          0.0s      0.0s  "},
                                         {9, 44100, "         "},
                                         {10, 44100, "  0s1.0s  "}}) {
    tui::Buffer buffer = one_row(c.width);
    grid::draw_time_markers(buffer, buffer.area(), c.length, 44100);
    EXPECT_EQ(ui_test::row_text(buffer, 0), c.text) << c.width;
  }
}

}  // namespace
