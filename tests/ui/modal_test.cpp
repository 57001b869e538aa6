/*
 * Checks the drawing and text helpers behind the modal dialogs, together with the checkbox rows of
 * the bounce dialog. The drawing helpers run on small in-memory buffers whose cells are then read
 * back for symbol, colour and modifier, while the line builders are checked through the spans they
 * return. Tables of cases hold the sizes and expected results, and a trace names the case that
 * failed. Dimming and downgrading work in place through a frame that wraps the test's buffer, so
 * their effect is read from that buffer.
 */
#include "ui/modal.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/tui_print.hpp"
#include "tui/dump.hpp"
#include "ui/bounce_modal.hpp"

namespace {

// The area starts at (0, 0), so buffer coordinates and positions on the frame are the same
// numbers.
tui::Buffer blank(std::uint16_t w, std::uint16_t h) { return tui::Buffer::empty(tui::Rect{0, 0, w, h}); }

// Joins the spans of each line and drops their styles, so wording can be compared apart from
// colours.
std::vector<std::string> texts(const std::vector<tui::Line>& lines) {
  std::vector<std::string> out;
  for (const tui::Line& line : lines) {
    std::string text;
    for (const tui::Span& span : line.spans) text += span.content;
    out.push_back(text);
  }
  return out;
}

TEST(ui_modal, TheModalBoxIsCentredAndClampedToTheFrame) {
  struct Case {
    std::string_view name;
    tui::Size frame;
    std::uint16_t width, height;
    tui::Rect box, inner;
  };
  // The box may use the frame less four columns and four rows, and what remains is halved to
  // centre it: (80 − 50) / 2 = 15 and (24 − 8) / 2 = 8. At 40 by 10 the wanted 50 by 8 shrinks to
  // 36 by 6 at (2, 2). At 4 by 4 nothing is left, and the inner area must come out empty too
  // instead of wrapping below zero.
  const std::vector<Case> cases = {
      {"fits", {80, 24}, 50, 8, {15, 8, 50, 8}, {16, 9, 48, 6}},
      {"clamped", {40, 10}, 50, 8, {2, 2, 36, 6}, {3, 3, 34, 4}},
      {"no room", {4, 4}, 50, 8, {2, 2, 0, 0}, {2, 2, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tui::Buffer buffer = blank(c.frame.width, c.frame.height);
    const tui::Rect inner =
        ui::modal::draw_modal_frame(buffer, buffer.area(), "Title", tui::rgb(255, 0, 200), c.width, c.height);
    EXPECT_EQ(inner, c.inner);
    // An empty box has no corners or title to read, so the comparison of the inner area is the
    // whole check for it.
    if (c.box.is_empty()) continue;
    const auto rows = tui::text_rows(buffer);
    EXPECT_EQ(buffer.cell(c.box.x, c.box.y)->symbol(), "╔");
    EXPECT_EQ(buffer.cell(c.box.right() - 1, c.box.bottom() - 1)->symbol(), "╝");
    EXPECT_EQ(buffer.cell(static_cast<std::uint16_t>(c.box.x - 1), c.box.y)->symbol(), " ");
    EXPECT_EQ(rows[c.box.y].substr(c.box.x + 3, 7), " Title ");  // after "╔" (3 bytes)
    // A space leads the title, which puts its first letter two cells after the corner. Cells are
    // counted here, while the substring above counts bytes.
    const tui::Cell* title = buffer.cell(static_cast<std::uint16_t>(c.box.x + 2), c.box.y);
    EXPECT_EQ(title->fg, tui::rgb(255, 0, 200));
    EXPECT_TRUE(tui::contains(title->modifier, tui::Modifier::Bold));
    EXPECT_EQ(buffer.cell(inner.x, inner.y)->bg, tui::rgb(8, 10, 18));
  }
}

TEST(ui_modal, TheBoxClearsWhatLayBeneath) {
  tui::Buffer buffer = blank(80, 24);
  // Row 10 crosses the box, which covers rows 8 to 15 and columns 15 to 64. The 15 cells left of
  // it must survive.
  buffer.set_string(0, 10, std::string(80, 'x'), {.fg = tui::rgb(1, 2, 3)});
  const tui::Rect inner = ui::modal::draw_modal_frame(buffer, buffer.area(), "T", tui::rgb(0, 255, 200), 50, 8);
  EXPECT_EQ(tui::text_rows(buffer)[10].substr(0, 15), std::string(15, 'x'));
  const tui::Cell* inside = buffer.cell(inner.x, 10);
  EXPECT_EQ(inside->symbol(), " ");
  // The old colour has to go along with the old symbol, or later text without a colour of its own
  // would take it over.
  EXPECT_EQ(inside->fg, tui::Color::reset());
}

// Each channel is halved with the fraction dropped: 255 gives 127, and the background (1, 2, 3)
// gives (0, 1, 1). Indexed and default colours have no channels to halve and stay as they are, as
// do modifiers and the underline colour.
TEST(ui_modal, DimmingHalvesRgbChannelsOnly) {
  tui::Buffer buffer = blank(3, 1);
  buffer.cell(0, 0)->fg = tui::rgb(255, 200, 50);
  buffer.cell(0, 0)->bg = tui::rgb(1, 2, 3);
  buffer.cell(0, 0)->underline_color = tui::rgb(200, 200, 200);
  buffer.cell(1, 0)->fg = tui::Color::indexed(200);
  buffer.cell(2, 0)->modifier = tui::Modifier::Bold;
  tui::Frame frame(buffer);
  ui::modal::dim_buffer(frame);
  EXPECT_EQ(buffer.cell(0, 0)->fg, tui::rgb(127, 100, 25));
  EXPECT_EQ(buffer.cell(0, 0)->bg, tui::rgb(0, 1, 1));
  EXPECT_EQ(buffer.cell(0, 0)->underline_color, tui::rgb(200, 200, 200));
  EXPECT_EQ(buffer.cell(1, 0)->fg, tui::Color::indexed(200));
  EXPECT_EQ(buffer.cell(2, 0)->fg, tui::Color::reset());
  EXPECT_EQ(buffer.cell(2, 0)->modifier, tui::Modifier::Bold);
  // Dimming adds up, because it works on what the buffer already holds: 127 becomes 63 and 25
  // becomes 12. A caller that wants one step must dim once per drawn frame.
  ui::modal::dim_buffer(frame);
  EXPECT_EQ(buffer.cell(0, 0)->fg, tui::rgb(63, 50, 12));
}

// Only the kind of the new colours is checked, not which palette entry was picked. The underline
// colour is left as RGB on purpose of the expected result.
TEST(ui_modal, DowngradingLeavesNoRgbColourButTheUnderline) {
  tui::Buffer buffer = blank(2, 1);
  buffer.cell(0, 0)->fg = tui::rgb(0, 255, 200);
  buffer.cell(0, 0)->bg = tui::rgb(8, 10, 18);
  buffer.cell(0, 0)->underline_color = tui::rgb(255, 0, 0);
  tui::Frame frame(buffer);
  ui::modal::downgrade_colors_buffer(frame);
  EXPECT_EQ(buffer.cell(0, 0)->fg.kind(), tui::Color::Kind::Indexed);
  EXPECT_EQ(buffer.cell(0, 0)->bg.kind(), tui::Color::Kind::Indexed);
  EXPECT_EQ(buffer.cell(0, 0)->underline_color, tui::rgb(255, 0, 0));
}

TEST(ui_modal, HelpLinePairsKeysAndLabels) {
  const ui::modal::KeyHint hints[] = {{"↑/↓", "select"}, {"ESC", "close"}};
  const tui::Line line = ui::modal::help_line(hints);
  // Two hints give a key span and a label span each, plus one unstyled gap between them: 2 × 2 + 1
  // = 5. A single hint therefore ends with its label and no trailing gap.
  ASSERT_EQ(line.spans.size(), 5u);
  EXPECT_EQ(texts({line}), std::vector<std::string>{"[↑/↓] select  [ESC] close"});
  EXPECT_EQ(line.spans[0].style, (tui::Style{.fg = tui::rgb(255, 200, 50), .add_modifier = tui::Modifier::Bold}));
  EXPECT_EQ(line.spans[1].style, (tui::Style{.fg = tui::rgb(120, 125, 135)}));
  EXPECT_EQ(line.spans[2].style, tui::Style{});
  EXPECT_EQ(ui::modal::help_line(std::span(hints, 1)).spans.back().content, " select");
  EXPECT_TRUE(ui::modal::help_line({}).spans.empty());
}

// Four columns and the indent come off the width to give the cells between the brackets: 24 − 2 −
// 4 = 18, of which 50 % fills 9. Fractions are dropped, so 99 % of 20 cells fills 19 and the bar
// looks full only at 100 %. Widths too small for this give empty brackets. At 200 % of 8 cells, 16
// are filled and no blanks follow.
TEST(ui_modal, ProgressBarLines) {
  struct Case {
    std::uint32_t percent;
    std::uint16_t width, indent;
    std::string_view indent_text, bar;
  };
  const std::vector<Case> cases = {
      {50, 24, 2, "  ", "[=========         ]"},
      {0, 24, 2, "  ", "[                  ]"},
      {100, 24, 2, "  ", "[==================]"},
      {99, 24, 0, "", "[=================== ]"},
      {50, 6, 2, "  ", "[]"},
      {50, 3, 2, "  ", "[]"},
      {200, 12, 0, "", "[================]"},  // above 100 %: a longer bar
      {50, 200, 0, "", "[======================                       ]"},  // at most 45 cells
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{} % of {} indent {}", c.percent, c.width, c.indent));
    const tui::Line line = ui::modal::progress_bar_line(c.percent, c.width, c.indent);
    ASSERT_EQ(line.spans.size(), 2u);
    EXPECT_EQ(line.spans[0].content, c.indent_text);
    EXPECT_EQ(line.spans[1].content, c.bar);
    EXPECT_EQ(line.spans[1].style.fg, tui::rgb(0, 255, 200));
  }
  // A wild percentage builds no wider bar than any row could show.
  EXPECT_LE(ui::modal::progress_bar_line(4'000'000'000u, 80, 0).spans[1].content.size(), 0xFFFFu + 2);
}

TEST(ui_modal, TheCentredRectIsTheMiddleEightyPercent) {
  // 80 % of 24 rows is 19.2, cut to 19. The 5 rows left over are split into 2 above and 3 below.
  EXPECT_EQ(ui::modal::centered_rect_percent({0, 0, 80, 24}), (tui::Rect{8, 2, 64, 19}));
  EXPECT_EQ(ui::modal::centered_rect_percent({0, 0, 0, 0}).area(), 0u);
}

TEST(ui_modal, WrapTextFillsLinesGreedilyByBytes) {
  struct Case {
    std::string_view name;
    std::string_view text;
    std::uint16_t width;
    std::vector<std::string> lines;
  };
  // A word joins the line if the line, one space and the word fit in the width. With width 9, "one
  // two" takes 7 bytes and " three" would make 13, so a new line starts. "ää ää" is 9 bytes but 5
  // characters, which is why width 5 still breaks it. Width 0 gives no lines at all, while blank
  // text at a usable width gives one empty line.
  const std::vector<Case> cases = {
      {"width 0", "hello", 0, {}},
      {"empty line kept", "a\n\nb", 10, {"a", "", "b"}},
      {"final line feed", "a\n", 10, {"a", ""}},
      {"spaces collapse", "   hello    world  ", 11, {"hello world"}},
      {"one short", "   hello    world  ", 10, {"hello", "world"}},
      {"a long word stands alone", "abcdefghijklmno", 10, {"abcdefghijklmno"}},
      {"greedy", "one two three four", 9, {"one two", "three", "four"}},
      {"unicode white space separates", "a\u00a0b\u3000c", 1, {"a", "b", "c"}},
      {"bytes, not characters", "ää ää", 5, {"ää", "ää"}},
      {"only white space", " \t ", 10, {""}},
  };
  const tui::Style style{.fg = tui::rgb(1, 2, 3)};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<tui::Line> lines = ui::modal::wrap_text(c.text, c.width, style);
    EXPECT_EQ(texts(lines), c.lines);
    for (const tui::Line& line : lines) {
      // The style belongs to the span, so the line itself must stay without style and alignment.
      EXPECT_EQ(line.style, tui::Style{});
      EXPECT_FALSE(line.alignment);
      if (!line.spans.empty()) {
        EXPECT_EQ(line.spans.size(), 1u);
        EXPECT_EQ(line.spans[0].style, style);
      }
    }
  }
}

TEST(ui_modal, CheckboxRows) {
  std::vector<tui::Line> lines;
  // The second argument is the row's own index and the third the highlighted one. Row 1 matches
  // and gets the highlight background on both spans; the tick only changes the box's text and
  // colour.
  ui::bounce_modal::push_checkbox_line(lines, 0, 1, "Master", true);
  ui::bounce_modal::push_checkbox_line(lines, 1, 1, "Tracks", false);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(texts(lines), (std::vector<std::string>{"  [X] Master", "  [ ] Tracks"}));
  EXPECT_EQ(lines[0].spans[0].style,
            (tui::Style{.fg = tui::rgb(0, 255, 0), .add_modifier = tui::Modifier::Bold}));
  EXPECT_EQ(lines[0].spans[1].style, (tui::Style{.fg = tui::rgb(235, 238, 255)}));
  EXPECT_EQ(lines[1].spans[0].style, (tui::Style{.fg = tui::rgb(100, 105, 115), .bg = tui::rgb(40, 50, 70)}));
  EXPECT_EQ(lines[1].spans[1].style, (tui::Style{.fg = tui::rgb(235, 238, 255), .bg = tui::rgb(40, 50, 70)}));
}

}  // namespace
