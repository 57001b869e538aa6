/*
 * Checks the help overlay in two stages: the lines built for a tab and a width, and the box drawn
 * from them into a buffer in memory. One helper flattens the styled lines to plain text and
 * another renders a whole frame to rows, and the drawing test matches one against the other. Many
 * checks address lines by index, so adding or removing a help line shifts them.
 */
#include "ui/help.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tui/dump.hpp"
#include "tui/unicode.hpp"

namespace {

using app::AppTab;

// Joins the spans of each line and drops their styles. The indexes match those of help_lines,
// which the tests below rely on.
std::vector<std::string> line_texts(AppTab tab, std::uint16_t width) {
  std::vector<std::string> texts;
  for (const tui::Line& line : ui::help_lines(tab, width)) {
    std::string text;
    for (const tui::Span& span : line.spans) text += span.content;
    texts.push_back(std::move(text));
  }
  return texts;
}

// Compares whole lines, so a heading has to match with its dashes and without extra spaces.
bool contains(const std::vector<std::string>& lines, std::string_view text) {
  return std::find(lines.begin(), lines.end(), text) != lines.end();
}

TEST(UiHelpTest, LineCountsBySection) {
  const auto perform = line_texts(AppTab::Perform, 50);
  const auto create = line_texts(AppTab::Create, 50);
  const auto midi = line_texts(AppTab::Midi, 50);
  EXPECT_EQ(perform.size(), 45u);
  EXPECT_EQ(create.size(), 49u);
  EXPECT_EQ(midi.size(), 49u);
  EXPECT_TRUE(contains(perform, "── Perform ──"));
  EXPECT_FALSE(contains(perform, "── Drum Pads (layer: pads) ──"));
  EXPECT_FALSE(contains(create, "── Perform ──"));
  EXPECT_TRUE(contains(create, "── Drum Pads (layer: pads) ──"));
  EXPECT_TRUE(contains(create, "── Scenes (layer: scenes) ──"));
  // The Perform section sits between Stars and Modes.
  const auto stars = std::find(perform.begin(), perform.end(), "── Stars ──");
  // Has to stop the test, because the next lines step forward from this position. The Perform
  // heading 3 lines on and Modes 9 lines on mean that the section takes up 6 lines.
  ASSERT_NE(stars, perform.end());
  EXPECT_EQ(*(stars + 3), "── Perform ──");
  EXPECT_EQ(*(stars + 9), "── Modes ──");
}

TEST(UiHelpTest, KeyCellsAreElevenColumns) {
  for (const tui::Line& line : ui::help_lines(AppTab::Perform, 50)) {
    // Key rows consist of two spans, the key cell and its description; lines of any other shape
    // are skipped. The cell is measured in display columns, not bytes, so descriptions line up
    // even after keys with multi-byte characters.
    if (line.spans.size() != 2) continue;
    SCOPED_TRACE(line.spans[0].content);
    EXPECT_EQ(tui::display_width(line.spans[0].content), 11u);
    EXPECT_TRUE(line.spans[0].content.starts_with("  "));
    EXPECT_EQ(line.spans[0].style.fg, tui::rgb(255, 0, 200));
    EXPECT_EQ(line.spans[1].style.fg, tui::rgb(235, 238, 255));
  }
}

TEST(UiHelpTest, LogoPad) {
  struct Case {
    std::uint16_t width;
    std::size_t pad;
  };
  // The pads fit half of the width beyond 42 columns, rounded down: 8 / 2 = 4 for 50, 2 / 2 = 1
  // for 44 and 1 / 2 = 0 for 43. A width of 40 is below that and must give 0, not a wrapped
  // unsigned number.
  for (const Case c : {Case{50, 4}, Case{44, 1}, Case{43, 0}, Case{40, 0}}) {
    SCOPED_TRACE(c.width);
    const auto lines = line_texts(AppTab::Create, c.width);
    EXPECT_EQ(lines[6], std::string(c.pad, ' ') + "          S  A  M  P  L  E  R");
  }
}

TEST(UiHelpTest, BoxSizes) {
  struct Case {
    std::string_view name;
    tui::Rect frame;
    tui::Rect box;
  };
  // The box is at most 50 x 53 and is centred: (120 - 50) / 2 = 35 and (60 - 53) / 2 = 3. Small
  // frames keep 2 columns free on either side and 1 row above and below, so 44 columns leave 40,
  // and 4 columns or 2 rows leave nothing.
  const std::vector<Case> cases{
      {"120x60", {0, 0, 120, 60}, {35, 3, 50, 53}},
      {"30 rows", {0, 0, 120, 30}, {35, 1, 50, 28}},
      {"44 columns", {0, 0, 44, 60}, {2, 3, 40, 53}},
      {"4 columns", {0, 0, 4, 60}, {2, 3, 0, 53}},
      {"2 rows", {0, 0, 80, 2}, {15, 1, 50, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ui::help_box(c.frame), c.box);
  }
}

std::vector<std::string> draw(AppTab tab, std::uint16_t width, std::uint16_t height) {
  tui::Buffer buffer = tui::Buffer::empty({0, 0, width, height});
  tui::Frame frame(buffer);
  ui::draw_help_overlay(frame, tab);
  return tui::text_rows(buffer);
}

TEST(UiHelpTest, DrawsTheBoxAndCutsWhatDoesNotFit) {
  const auto rows = draw(AppTab::Create, 100, 30);
  // Box 50 x 28 at column 25, row 1: 26 inner rows, nothing scrolls.
  EXPECT_EQ(rows[1].substr(0, 25), std::string(25, ' '));
  // Cutting at byte 25 is valid because the columns left of the box are single-byte spaces.
  EXPECT_TRUE(rows[1].substr(25).starts_with("╔ Help ═")) << rows[1];
  EXPECT_TRUE(rows[28].substr(25).starts_with("╚═")) << rows[28];
  const auto lines = line_texts(AppTab::Create, 50);
  // Content rows 2 to 27 hold lines 0 to 25; line 26 is not drawn.
  ASSERT_EQ(lines[24], "  *        Toggle star on selection");
  EXPECT_NE(rows[26].find(lines[24]), std::string::npos) << rows[26];
  ASSERT_EQ(lines[26], "── Drum Pads (layer: pads) ──");
  for (const std::string& row : rows) EXPECT_EQ(row.find(lines[26]), std::string::npos);
}

TEST(UiHelpTest, TinyFramesDrawNothing) {
  // One frame leaves the box no width and the other no height. In both cases the whole buffer has
  // to stay blank, with no stray border.
  for (const auto& [w, h] : {std::pair<std::uint16_t, std::uint16_t>{4, 40}, {80, 2}}) {
    SCOPED_TRACE(w);
    for (const std::string& row : draw(AppTab::Create, w, h)) EXPECT_EQ(row, std::string(w, ' '));
  }
}

}  // namespace
