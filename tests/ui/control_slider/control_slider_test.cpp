// The channel editor's row widgets and their text routine: where the label,
// track, knob and value land, what selection changes, and the clipping at
// the right bound and the buffer's edges.
#include "ui/control_slider/control_slider.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "ui/support/screen.hpp"

namespace {

using ui::control_slider::ControlSelector;
using ui::control_slider::ControlSlider;
using ui::control_slider::draw_text;
using ui_test::row_text;

// The tests look for this colour to tell a selected row from a plain one, so it must equal the
// widgets' own selection background.
constexpr tui::Color kSelectedBackground = tui::rgb(8, 18, 14);

tui::Buffer blank(std::uint16_t width, std::uint16_t height = 1) {
  return tui::Buffer::empty(tui::Rect{0, 0, width, height});
}

TEST(UiControlSliderText, ColumnsAndReturnedBound) {
  struct Case {
    const char* name;
    std::uint16_t x;
    // The bound is exclusive: with x 0 and right 3, columns 0 to 2 are written.
    std::uint16_t right;
    std::string text;
    // The column after the last character, which lets a caller continue from there. It stops at
    // the bound, and stays at x when the bound lies left of x.
    std::uint16_t returned;
    std::string row;
  };
  // The escape byte is dropped and takes no column, so "a[2Jb" ends at 5. In the last case the
  // bound of 20 lies outside the 10-column buffer: two letters land, yet the result is 8 + 4 = 12.
  const Case cases[] = {
      {"fits", 1, 10, "abc", 4, " abc      "},
      {"cut at the bound", 0, 3, "abcdef", 3, "abc       "},
      {"bound left of x", 5, 2, "abc", 5, "          "},
      {"one column per character", 0, 10, "◀ ½x ▶", 6, "◀ ½x ▶    "},
      {"controls dropped", 0, 10, "a\x1b[2Jb", 5, "a[2Jb     "},
      {"beyond the buffer still counts", 8, 20, "abcd", 12, "        ab"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tui::Buffer buffer = blank(10);
    EXPECT_EQ(draw_text(buffer, c.x, 0, c.right, c.text, {}), c.returned);
    EXPECT_EQ(row_text(buffer, 0), c.row);
  }
}

TEST(UiControlSliderText, StyleIsPatchedOverTheCell) {
  tui::Buffer buffer = blank(4);
  // Gives the cells a background first; the text style sets none, so this colour must survive the
  // drawing.
  buffer.set_style(buffer.area(), tui::Style{.bg = tui::rgb(1, 2, 3)});
  draw_text(buffer, 0, 0, 4, "ab", tui::Style{.fg = tui::rgb(9, 9, 9), .add_modifier = tui::Modifier::Bold});
  const tui::Cell& cell = ui_test::at(buffer, 1, 0);
  EXPECT_EQ(cell.fg, tui::rgb(9, 9, 9));
  EXPECT_EQ(cell.bg, tui::rgb(1, 2, 3));
  EXPECT_TRUE(tui::contains(cell.modifier, tui::Modifier::Bold));
}

TEST(UiControlSlider, LayoutOfLabelTrackKnobAndValue) {
  struct Case {
    const char* name;
    std::uint16_t width;
    float fill;
    std::string label;
    std::string row;
  };
  // W 30, label width 7, value width 8: T = 30 - 7 - 2 - 10 = 11.
  const Case cases[] = {
      {"knob at the start", 30, 0.0f, "Gain", "   Gain  ●──────────  0.0x    "},
      {"knob in the middle", 30, 0.5f, "Gain", "   Gain  ─────●─────  0.0x    "},
      {"knob at the end", 30, 1.0f, "Gain", "   Gain  ──────────●  0.0x    "},
      {"fill above 1 stays on the track", 30, 7.0f, "Gain", "   Gain  ──────────●  0.0x    "},
      {"NaN fill counts as 0", 30, std::numeric_limits<float>::quiet_NaN(), "Gain", "   Gain  ●──────────  0.0x    "},
      {"long label keeps two track cells", 16, 1.0f, "Sidechain", "Sidechain  ─●  0"},
      {"narrow value is cut at the edge", 20, 0.0f, "Gain", "   Gain  ●─  0.0x (0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tui::Buffer buffer = blank(c.width);
    // The 20-wide case gets a 13-character value. It starts at column 13, so the row's edge cuts
    // it after seven characters.
    const ControlSlider slider{.label = c.label,
                               .value_text = c.width == 20 ? "0.0x (0.0 dB)" : "0.0x",
                               .fill = c.fill,
                               .label_width = 7,
                               .value_width = 8,
                               .selected = false};
    slider.render(buffer.area(), buffer);
    EXPECT_EQ(row_text(buffer, 0), c.row);
  }
}

TEST(UiControlSlider, SelectionColours) {
  tui::Buffer buffer = blank(30);
  ControlSlider{.label = "Pan", .value_text = "0.0 C", .fill = 0.5f, .label_width = 7, .value_width = 8, .selected = true}
      .render(buffer.area(), buffer);
  // The background covers the whole row, including the gaps and the unused columns at the end.
  for (std::uint16_t x = 0; x < 30; ++x) EXPECT_EQ(ui_test::at(buffer, x, 0).bg, kSelectedBackground) << x;
  EXPECT_EQ(ui_test::at(buffer, 6, 0).fg, tui::rgb(0, 255, 200));  // the label's last letter
  EXPECT_EQ(ui_test::at(buffer, 9, 0).fg, tui::rgb(0, 140, 110));  // track
  // Label 7, gap 2 and knob offset 5 give column 14; the value follows the 11 track cells and
  // another gap of two, at column 22.
  EXPECT_EQ(ui_test::at(buffer, 14, 0).fg, tui::rgb(0, 255, 200));  // knob
  EXPECT_EQ(ui_test::at(buffer, 22, 0).fg, tui::rgb(0, 255, 200));  // value

  tui::Buffer plain = blank(30);
  ControlSlider{.label = "Pan", .value_text = "0.0 C", .fill = 0.5f, .label_width = 7, .value_width = 8, .selected = false}
      .render(plain.area(), plain);
  EXPECT_EQ(ui_test::at(plain, 6, 0).fg, tui::rgb(180, 190, 210));
  EXPECT_EQ(ui_test::at(plain, 9, 0).fg, tui::rgb(60, 70, 85));
  EXPECT_EQ(ui_test::at(plain, 14, 0).fg, tui::rgb(200, 210, 225));
  EXPECT_EQ(ui_test::at(plain, 22, 0).fg, tui::rgb(150, 160, 180));
  // Column 0 is blank padding before the label, so this looks at the row's background and not at a
  // glyph's style.
  EXPECT_NE(ui_test::at(plain, 0, 0).bg, kSelectedBackground);
}

TEST(UiControlSelector, LabelArrowsAndValue) {
  tui::Buffer buffer = blank(24);
  ControlSelector{.label = "Stems", .value = "[INSTALL]", .label_width = 7, .selected = false}.render(buffer.area(),
                                                                                                    buffer);
  // The label is right-aligned in 7 columns and followed by a gap of two, so the left arrow is at
  // column 9 and the value at column 11.
  EXPECT_EQ(row_text(buffer, 0), "  Stems  ◀ [INSTALL] ▶  ");
  EXPECT_EQ(ui_test::at(buffer, 9, 0).fg, tui::rgb(60, 70, 85));
  EXPECT_EQ(ui_test::at(buffer, 11, 0).fg, tui::rgb(150, 160, 180));

  tui::Buffer cut = blank(14);
  ControlSelector{.label = "Stems", .value = "[INSTALL]", .label_width = 7, .selected = true}.render(cut.area(), cut);
  EXPECT_EQ(row_text(cut, 0), "  Stems  ◀ [IN");
  // The background reaches the last column even though the value is cut there and the right arrow
  // does not fit.
  EXPECT_EQ(ui_test::at(cut, 13, 0).bg, kSelectedBackground);
  // Selection gives the arrows the full accent colour, while a selected slider's track gets a
  // darker shade.
  EXPECT_EQ(ui_test::at(cut, 9, 0).fg, tui::rgb(0, 255, 200));
}

TEST(UiControlWidgets, NarrowOrFlatAreasDrawNothing) {
  // One area is too narrow, since 11 columns hold just the label, the gap and two track cells; the
  // other has no height.
  for (const tui::Rect area : {tui::Rect{0, 0, 11, 1}, tui::Rect{0, 0, 30, 0}}) {
    // The buffer is wider than the first area and taller than the second, so a write outside
    // either area would show up.
    tui::Buffer buffer = blank(30);
    ControlSlider{.label = "Gain", .value_text = "1.0x", .fill = 0.5f, .label_width = 7, .value_width = 8, .selected = true}
        .render(area, buffer);
    ControlSelector{.label = "Sync", .value = "Off", .label_width = 7, .selected = true}.render(area, buffer);
    EXPECT_EQ(row_text(buffer, 0), std::string(30, ' '));
    // Both widgets are selected, so a background painted before the size check would be caught
    // here even with no text drawn.
    EXPECT_NE(ui_test::at(buffer, 0, 0).bg, kSelectedBackground);
  }
}

}  // namespace
