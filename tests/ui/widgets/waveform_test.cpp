/*
 * Renders the two waveform widgets into small in-memory buffers and reads back symbols and colours
 * cell by cell. The plain waveform is checked for column height, progress colouring, peak sampling
 * and its box; the trim waveform for where brackets, markers and cursor land and which of them
 * covers the others. Peaks of 1.0 are used where colours are compared, because quieter columns are
 * dimmed. Each test owns its buffers, so the tests do not depend on their order.
 */
#include "ui/widgets/waveform.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "support/tui_print.hpp"
#include "ui/support/screen.hpp"

namespace {

using ui::widgets::TrimWaveform;
using ui::widgets::Waveform;

// NaN makes every ordered comparison false, so a range check alone may let it through; infinity
// passes a plain "greater than zero" test. Both are used as peaks and as view settings below.
constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
const tui::Color kPlayed = tui::rgb(0, 255, 200);
const tui::Color kUnplayed = tui::rgb(100, 200, 100);

// A column counts as drawn as soon as one cell holds something other than a space. Colours are
// ignored, so a styled blank cell is still undrawn.
bool column_drawn(const tui::Buffer& buffer, std::uint16_t x) {
  for (std::uint16_t y = buffer.area().top(); y < buffer.area().bottom(); ++y) {
    if (ui_test::at(buffer, x, y).symbol() != " ") return true;
  }
  return false;
}

TEST(ui_waveform_widget, FullPeakFillsTheColumnAroundTheCentre) {
  tui::Buffer buffer = tui::Buffer::empty({0, 0, 2, 5});
  // Two peaks for two columns, so each column shows its own peak.
  const std::vector<float> peaks{1.0f, 0.5f};
  Waveform{.peaks = peaks}.render(buffer.area(), buffer);
  // Height 5: centre row 2, two rows above, three from it downwards.
  EXPECT_EQ(ui_test::column(buffer, 0, 0, 5), (std::vector<std::string>{"█", "█", "█", "█", "█"}));
  // 0.5: 1.0 up (one full cell), 1.5 down (a full cell and the "▀" tip).
  EXPECT_EQ(ui_test::column(buffer, 1, 0, 5), (std::vector<std::string>{" ", "█", "█", "▀", " "}));
}

TEST(ui_waveform_widget, ProgressColoursThePlayedColumns) {
  // Progress 0.5 over 41 columns: 20.5 rounds up to 21 played columns.
  tui::Buffer buffer = tui::Buffer::empty({0, 0, 41, 2});
  // Full peaks keep the style's colour undimmed, which lets the tests compare it exactly.
  const std::vector<float> peaks(41, 1.0f);
  Waveform{.peaks = peaks, .progress = 0.5f, .played_style = {.fg = kPlayed}, .unplayed_style = {.fg = kUnplayed}}
      .render(buffer.area(), buffer);
  // The played columns are 0 to 20, so these two cells sit on either side of the boundary.
  EXPECT_EQ(ui_test::at(buffer, 20, 1).fg, kPlayed);
  EXPECT_EQ(ui_test::at(buffer, 21, 1).fg, kUnplayed);

  struct Case {
    std::optional<float> progress;
    tui::Color column0;
    tui::Color column40;
  };
  // Progress above 1 is limited to the full width. NaN is treated like no progress at all, leaving
  // every column unplayed.
  const Case cases[] = {{std::nullopt, kUnplayed, kUnplayed}, {2.0f, kPlayed, kPlayed}, {kNan, kUnplayed, kUnplayed}};
  for (const Case& c : cases) {
    tui::Buffer b = tui::Buffer::empty({0, 0, 41, 2});
    Waveform{.peaks = peaks, .progress = c.progress, .played_style = {.fg = kPlayed}, .unplayed_style = {.fg = kUnplayed}}
        .render(b.area(), b);
    EXPECT_EQ(ui_test::at(b, 0, 1).fg, c.column0);
    EXPECT_EQ(ui_test::at(b, 40, 1).fg, c.column40);
  }
}

TEST(ui_waveform_widget, PeaksAreSampledByColumnIndex) {
  // 100 peaks over 40 columns: column i shows peak floor(i * 100 / 40).
  std::vector<float> peaks(100, 0.0f);
  peaks[5] = 1.0f;   // column 2
  // Column 2 reads peak 5 and column 3 reads floor(7.5) = 7, so peak 6 is skipped. Peaks are
  // picked, not merged: a short spike between two sampled positions does not show.
  peaks[6] = 1.0f;   // no column shows it
  peaks[97] = 1.0f;  // column 39
  tui::Buffer buffer = tui::Buffer::empty({0, 0, 40, 4});
  Waveform{.peaks = peaks}.render(buffer.area(), buffer);
  std::vector<std::uint16_t> drawn;
  for (std::uint16_t x = 0; x < 40; ++x) {
    if (column_drawn(buffer, x)) drawn.push_back(x);
  }
  EXPECT_EQ(drawn, (std::vector<std::uint16_t>{2, 39}));
}

TEST(ui_waveform_widget, LouderColumnsAreBrighter) {
  // A silent peak keeps 30% of each channel: 200 becomes 60 and 100 becomes 30. A full peak keeps
  // the colour as it is. An indexed colour has no channels to scale, and an unset one stays unset.
  EXPECT_EQ(ui::widgets::brightened({.fg = tui::rgb(200, 100, 0)}, 0.0f).fg, tui::rgb(60, 30, 0));
  EXPECT_EQ(ui::widgets::brightened({.fg = tui::rgb(255, 255, 255)}, 1.0f).fg, tui::rgb(255, 255, 255));
  EXPECT_EQ(ui::widgets::brightened({.fg = tui::Color::indexed(7)}, 0.0f).fg, tui::Color::indexed(7));
  EXPECT_FALSE(ui::widgets::brightened({}, 0.5f).fg.has_value());
}

TEST(ui_waveform_widget, BadPeaksAndEmptyAreasDrawNothing) {
  // Each bad value gets its own column, so a failure message names the value that was drawn.
  const std::vector<float> bad{kNan, kInf, -kInf, -1.0f};
  tui::Buffer buffer = tui::Buffer::empty({0, 0, 4, 4});
  Waveform{.peaks = bad}.render(buffer.area(), buffer);
  for (std::uint16_t x = 0; x < 4; ++x) EXPECT_FALSE(column_drawn(buffer, x)) << x;
  TrimWaveform{.peaks = bad, .cursor = 1.0f}.render(buffer.area(), buffer);  // only the cursor, at the right edge
  for (std::uint16_t x = 0; x < 3; ++x) EXPECT_FALSE(column_drawn(buffer, x)) << x;
  // A fresh buffer removes the cursor drawn above, so the last loop can require all four columns
  // to be blank.
  buffer = tui::Buffer::empty({0, 0, 4, 4});

  // Zero width, no peaks and zero height in turn. They share one buffer, and the loop after them
  // checks that none of them left a mark.
  const std::vector<float> loud{1.0f};
  Waveform{.peaks = loud}.render({0, 0, 0, 4}, buffer);
  Waveform{.peaks = {}}.render(buffer.area(), buffer);
  TrimWaveform{.peaks = loud}.render({0, 0, 4, 0}, buffer);
  for (std::uint16_t x = 0; x < 4; ++x) EXPECT_FALSE(column_drawn(buffer, x)) << x;
}

TEST(ui_waveform_widget, BoxIsDrawnAndTheWaveFillsItsInside) {
  tui::Buffer buffer = tui::Buffer::empty({0, 0, 6, 4});
  // The border takes one cell on each side, leaving 4 by 2 cells inside. The single peak is
  // stretched over all four columns, since floor(i * 1 / 4) is 0 for each.
  const std::vector<float> peaks{1.0f};
  Waveform{.block = tui::Block{.borders = tui::Borders::All, .border_type = tui::BorderType::Rounded},
           .peaks = peaks}
      .render(buffer.area(), buffer);
  EXPECT_EQ(ui_test::row_text(buffer, 0), "╭────╮");
  EXPECT_EQ(ui_test::row_text(buffer, 1), "│████│");
  EXPECT_EQ(ui_test::row_text(buffer, 3), "╰────╯");
}

// A trim waveform 20 columns wide over a ramp of 100 silent peaks: only the
// overlay symbols show, at the columns their fractions give.
struct TrimCase {
  const char* name;
  TrimWaveform waveform;
  std::string row;  // row 0 of the 20 columns
};

TEST(ui_trim_waveform_widget, OverlaysLandOnTheirColumns) {
  // Declared outside the lambda so that the peaks stay alive until the cases have been rendered.
  const std::vector<float> silent(100, 0.0f);
  const tui::Style none{};
  auto make = [&](float zoom, float offset, std::optional<float> start, std::optional<float> end,
                  std::vector<ui::widgets::ChopMarkerPosition> markers, float cursor) {
    return TrimWaveform{.chop_markers = std::move(markers), .trim_start = start, .trim_end = end,
                        .waveform_style = none, .outside_trim_style = none, .cursor_style = none,
                        .trim_bracket_style = none, .chop_marker_style = none, .peaks = silent,
                        .zoom = zoom, .view_offset = offset, .cursor = cursor};
  };
  // A fraction lands at round(20 × (fraction - view start) / view width). In the first case 0.1,
  // 0.25, 0.5 and 0.75 give columns 2, 5, 10 and 15. A cursor at 1.0 would give 20 and is held at
  // the last column, 19. Where cursor and marker meet, a one-digit marker shows its digit, while
  // marker 12 leaves the cursor line visible.
  const TrimCase cases[] = {
      {"whole file", make(1.0f, 0.0f, 0.25f, 0.75f, {{3, 0.5f}}, 0.1f), "  │  [    3    ]    "},
      // Zoom 4 with offset 0.9 is clamped to 0.75..1.0; the start at 0.25 is
      // off screen, the end at 0.8 lands at round(20 × 0.05 / 0.25) = 4.
      {"zoomed past the end", make(4.0f, 0.9f, 0.25f, 0.8f, {}, 1.0f), "    ]              │"},
      {"zoom below one shows all", make(0.5f, 0.3f, std::nullopt, std::nullopt, {{0, 0.0f}}, 0.5f),
       "0         │         "},
      {"cursor on a marker shows its digit", make(1.0f, 0.0f, std::nullopt, std::nullopt, {{7, 0.5f}}, 0.5f),
       "          7         "},
      {"marker ten or more", make(1.0f, 0.0f, std::nullopt, std::nullopt, {{12, 0.2f}, {4, 0.6f}}, 0.2f),
       "    │       4       "},
      {"non-finite view takes the neutral values", make(kNan, kInf, std::nullopt, 1.0f, {}, kNan),
       "│                  ]"},
      {"zoom of zero shows all", make(0.0f, 0.0f, std::nullopt, std::nullopt, {}, 1.0f), "                   │"},
  };
  for (const TrimCase& c : cases) {
    SCOPED_TRACE(c.name);
    tui::Buffer buffer = tui::Buffer::empty({0, 0, 20, 3});
    c.waveform.render(buffer.area(), buffer);
    EXPECT_EQ(ui_test::row_text(buffer, 0), c.row);
    EXPECT_EQ(ui_test::row_text(buffer, 2), c.row);  // every row of the column
  }
}

TEST(ui_trim_waveform_widget, OutsideTheTrimUsesItsOwnStyleUnscaled) {
  // Twenty peaks for twenty columns, so column x stands for the fraction x / 20.
  const std::vector<float> loud(20, 1.0f);
  const TrimWaveform waveform{.trim_start = 0.5f,
                              .waveform_style = {.fg = tui::rgb(200, 200, 200)},
                              .outside_trim_style = {.fg = tui::rgb(50, 60, 70)},
                              .cursor_style = {.fg = tui::rgb(255, 255, 0)},
                              .trim_bracket_style = {.fg = tui::rgb(255, 0, 255)},
                              .peaks = loud,
                              .cursor = 0.9f};
  tui::Buffer buffer = tui::Buffer::empty({0, 0, 20, 4});
  waveform.render(buffer.area(), buffer);
  EXPECT_EQ(ui_test::at(buffer, 3, 2).fg, tui::rgb(50, 60, 70));  // t = 0.15 < 0.5
  // Column 14 is at 0.7, past the start. With no trim end set, everything from the start onwards
  // counts as inside.
  EXPECT_EQ(ui_test::at(buffer, 14, 2).fg, tui::rgb(200, 200, 200));
  // The start at 0.5 lands on column 10, and the bracket replaces the wave cell there, taking the
  // bracket colour too.
  EXPECT_EQ(std::string(ui_test::at(buffer, 10, 0).symbol()), "[");
  EXPECT_EQ(ui_test::at(buffer, 10, 0).fg, tui::rgb(255, 0, 255));
  EXPECT_EQ(ui_test::at(buffer, 18, 3).fg, tui::rgb(255, 255, 0));  // the cursor is drawn last
}

}  // namespace
