/*
 * Renders each widget into a small buffer and compares the cells with rows written out by hand.
 * Text goes through a shared helper that starts from an empty buffer, while colours are read from
 * single cells or from a grid with one letter per style. Much of the checking is about edges:
 * areas that reach past the buffer, text longer than its space, and wide characters cut in half.
 * The list is the one widget here that also takes a state, and its scroll offset is checked after
 * rendering.
 */
#include <gtest/gtest.h>

#include "support/tui_print.hpp"

#include <string>
#include <vector>

#include "tui/block.hpp"
#include "tui/buffer.hpp"
#include "tui/clear.hpp"
#include "tui/dump.hpp"
#include "tui/gauge.hpp"
#include "tui/list.hpp"
#include "tui/paragraph.hpp"

namespace {

using tui::Buffer;
using tui::Line;
using tui::Rect;
using tui::Style;
using Rows = std::vector<std::string>;

// Each call gets a new buffer at the origin, so no case sees cells left by another. Only the text
// comes back; a test that cares about styles has to keep its own buffer.
Rows draw(std::uint16_t w, std::uint16_t h, auto&& render) {
  Buffer buf = Buffer::empty(Rect{0, 0, w, h});
  render(buf);
  return tui::text_rows(buf);
}

TEST(TuiBlock, BordersTitlesAndInnerArea) {
  struct Case {
    std::string name;
    tui::Block block;
    Rows expected;
    Rect inner;
  };
  // On an 8 by 3 area, full borders leave 6 by 1 inside. The title starts after the left corner
  // and has the same 6 columns, so "0123456789" is cut to "012345". With no borders at all a title
  // still uses up row 0, and the inner area starts at y 1 with height 2.
  const std::vector<Case> cases = {
      {"rounded with a title",
       {.borders = tui::Borders::All, .border_type = tui::BorderType::Rounded, .title = Line::raw(" Hi ")},
       {"╭ Hi ──╮", "│      │", "╰──────╯"},
       Rect{1, 1, 6, 1}},
      {"double with top and bottom titles",
       {.borders = tui::Borders::All, .border_type = tui::BorderType::Double, .title = Line::raw("T"),
        .title_bottom = Line::raw("B")},
       {"╔T═════╗", "║      ║", "╚B═════╝"},
       Rect{1, 1, 6, 1}},
      {"thick top and left only", {.borders = tui::Borders::Top | tui::Borders::Left, .border_type = tui::BorderType::Thick},
       {"┏━━━━━━━", "┃       ", "┃       "},
       Rect{1, 1, 7, 2}},
      {"a title longer than the border is cut before the corner",
       {.borders = tui::Borders::All, .title = Line::raw("0123456789")},
       {"┌012345┐", "│      │", "└──────┘"},
       Rect{1, 1, 6, 1}},
      {"a title without a top border still takes the row", {.title = Line::raw("T")},
       {"T       ", "        ", "        "},
       Rect{0, 1, 8, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(draw(8, 3, [&](Buffer& b) { c.block.render(b.area(), b); }), c.expected);
    // The inner area is computed apart from the drawing, so both are checked against the same
    // picture; if they drifted apart, content would overwrite the border or title.
    EXPECT_EQ(c.block.inner(Rect{0, 0, 8, 3}), c.inner);
  }
}

// A box larger than the screen (the toast is never shrunk) is cut off at
// the edge: its far border is not drawn at the edge instead.
TEST(TuiBlock, BoxLeavingTheBufferIsClippedNotShrunk) {
  // The box starts at column 2 of 6 and row 1 of 3, so four columns and two rows of it show: the
  // corner, the title and two border cells, with neither the right nor the bottom border.
  const tui::Block block{.borders = tui::Borders::All, .title = Line::raw("T")};
  EXPECT_EQ(draw(6, 3, [&](Buffer& b) { block.render(Rect{2, 1, 10, 5}, b); }),
            (Rows{"      ", "  ┌T──", "  │   "}));
  // Centring uses the requested width of 10, not the 6 visible columns: (10 - 2) / 2 puts the text
  // at column 4. Centred in the visible part it would start at 2.
  const tui::Paragraph centred{.text = tui::Text::raw("ab"), .alignment = tui::Alignment::Center};
  EXPECT_EQ(draw(6, 1, [&](Buffer& b) { centred.render(Rect{0, 0, 10, 1}, b); }), (Rows{"    ab"}));
  const tui::Gauge gauge{.ratio = 1.0, .label = tui::Span::raw(""),
                         .gauge_style = Style{.fg = tui::rgb(0, 255, 200), .bg = tui::rgb(40, 45, 55)}};
  Buffer buf = Buffer::empty(Rect{0, 0, 3, 1});
  gauge.render(Rect{1, 0, 60000, 60000}, buf);  // huge areas cost only their visible part
  // Column 0 lies left of the gauge's area and must keep its reset background.
  EXPECT_EQ(buf.cell(0, 0)->bg, tui::Color::reset());
  EXPECT_EQ(buf.cell(2, 0)->bg, tui::rgb(0, 255, 200));
}

TEST(TuiBlock, UnstyledTitleShowsInTheBorderColours) {
  Buffer buf = Buffer::empty(Rect{0, 0, 8, 3});
  // Q has no colour of its own and takes the border's, while R keeps the one its span sets.
  const tui::Block block{.borders = tui::Borders::All,
                         .border_style = Style{.fg = tui::rgb(60, 80, 95)},
                         .style = Style{.bg = tui::rgb(8, 10, 18)},
                         .title = Line{{tui::Span::raw("Q"), tui::Span::styled("R", Style{.fg = tui::rgb(0, 255, 200)})}}};
  block.render(buf.area(), buf);
  EXPECT_EQ(buf.cell(1, 0)->fg, tui::rgb(60, 80, 95));
  EXPECT_EQ(buf.cell(2, 0)->fg, tui::rgb(0, 255, 200));
  EXPECT_EQ(buf.cell(3, 1)->bg, tui::rgb(8, 10, 18));  // the block style fills the inside
}

TEST(TuiParagraph, AlignmentWrappingAndClipping) {
  struct Case {
    std::string name;
    tui::Paragraph paragraph;
    Rows expected;
  };
  // Rows are 7 columns wide and only 2 are shown. Centring "ab" leaves 5 free columns, of which 2
  // go to the left. "one two" is exactly 7 wide and fits on one row. Without trimming, the three
  // blanks after "ab" move to the next row together with "cdef", and the g falls on a third row
  // that is dropped. With trimming, blanks at the start of the text go as well.
  const std::vector<Case> cases = {
      {"centring floors the free space", {.text = tui::Text::raw("ab"), .alignment = tui::Alignment::Center},
       {"  ab   ", "       "}},
      {"right aligned", {.text = tui::Text::raw("ab"), .alignment = tui::Alignment::Right}, {"     ab", "       "}},
      {"a line's own alignment wins",
       {.text = {.lines = {Line{{tui::Span::raw("ab")}, {}, tui::Alignment::Right}}}},
       {"     ab", "       "}},
      {"without wrapping, long lines are cut", {.text = tui::Text::raw("abcdefghij\nk")}, {"abcdefg", "k      "}},
      {"an over-wide centred line is cut on the right",
       {.text = tui::Text::raw("abcdefghij"), .alignment = tui::Alignment::Center},
       {"abcdefg", "       "}},
      {"wrapping at words", {.text = tui::Text::raw("one two three"), .wrap = tui::Wrap{}}, {"one two", "three  "}},
      {"a word longer than the row is broken", {.text = tui::Text::raw("abcdefghij"), .wrap = tui::Wrap{}},
       {"abcdefg", "hij    "}},
      {"trimming drops white space at wrapped rows", {.text = tui::Text::raw("  ab     cd"), .wrap = tui::Wrap{.trim = true}},
       {"ab     ", "cd     "}},
      {"without trimming the break's blanks lead the next row",
       {.text = tui::Text::raw("  ab   cdefg"), .wrap = tui::Wrap{.trim = false}},
       {"  ab   ", "   cdef"}},
      {"rows past the bottom are dropped", {.text = tui::Text::raw("a\nb\nc")}, {"a      ", "b      "}},
      {"inside a block", {.text = tui::Text::raw("hello"), .block = tui::Block{.borders = tui::Borders::Left}},
       {"│hello ", "│      "}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(draw(7, 2, [&](Buffer& b) { c.paragraph.render(b.area(), b); }), c.expected);
  }
}

TEST(TuiParagraph, NeverWritesOutsideItsArea) {
  Buffer buf = Buffer::empty(Rect{0, 0, 6, 4});
  // The text overflows the 4 by 2 area both ways: it needs more than two rows, and the run of four
  // wide characters takes 8 columns.
  const tui::Paragraph p{.text = tui::Text::raw("wide 漢字漢字 text\nmore lines\nand more\nand more"),
                         .style = Style{.bg = tui::rgb(1, 1, 1)},
                         .wrap = tui::Wrap{}};
  p.render(Rect{1, 1, 4, 2}, buf);
  const Rows rows = tui::text_rows(buf);
  EXPECT_EQ(rows[0], "      ");
  EXPECT_EQ(rows[3], "      ");
  // Columns 0 and 5 border the area, which covers columns 1 to 4, so a wide character spilling
  // over the right edge would show up in column 5.
  for (std::uint16_t y = 0; y < 4; ++y) {
    EXPECT_EQ(buf.cell(0, y)->symbol(), " ");
    EXPECT_EQ(buf.cell(5, y)->symbol(), " ");
    EXPECT_EQ(buf.cell(0, y)->bg, tui::Color::reset());
  }
  // An area that pokes out of the buffer is cut to it.
  tui::Paragraph{.text = tui::Text::raw("abcdefgh")}.render(Rect{4, 3, 100, 100}, buf);
  // Only columns 4 and 5 of the 100 requested lie in the buffer, so two letters appear.
  EXPECT_EQ(tui::text_rows(buf)[3], "    ab");
}

TEST(TuiList, HighlightSymbolAndScrolling) {
  const auto items = [] {
    std::vector<tui::ListItem> out;
    for (const char* name : {"zero", "one", "two", "three", "four"}) out.push_back({Line::raw(name), {}});
    return out;
  }();
  struct Case {
    std::string name;
    std::size_t offset;
    std::optional<std::size_t> selected;
    Rows expected;
    std::size_t offset_after;
  };
  // Once a row is selected, every row is indented by the width of the symbol, so the names stay
  // aligned. Scrolling moves as little as it can: with 3 rows showing, selecting item 4 needs
  // offset 4 - 3 + 1 = 2, and going up to item 1 from offset 3 makes it the top row. An index of 9
  // is treated as the last item, 4.
  const std::vector<Case> cases = {
      {"nothing selected: no indent", 0, std::nullopt, {"zero  ", "one   ", "two   "}, 0},
      {"selected in view", 0, 1, {"  zero", "> one ", "  two "}, 0},
      {"scrolls down just enough", 0, 4, {"  two ", "  thre", "> four"}, 2},
      {"scrolls up just enough", 3, 1, {"> one ", "  two ", "  thre"}, 1},
      {"the caller's offset is kept when the row shows", 1, 2, {"  one ", "> two ", "  thre"}, 1},
      {"a selection past the end is clamped", 0, 9, {"  two ", "  thre", "> four"}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tui::ListState state{c.offset, c.selected};
    const tui::List list{.items = items, .highlight_symbol = "> "};
    EXPECT_EQ(draw(6, 3, [&](Buffer& b) { list.render(b.area(), b, state); }), c.expected);
    // Rendering writes the offset it used back into the caller's state, so the next frame scrolls
    // on from there.
    EXPECT_EQ(state.offset, c.offset_after);
  }
}

TEST(TuiList, HighlightStyleCoversTheWholeRow) {
  Buffer buf = Buffer::empty(Rect{0, 0, 8, 2});
  tui::ListState state{0, 1};
  const tui::List list{.items = {{Line::styled("a", Style{.fg = tui::rgb(9, 9, 9)}), {}}, {Line::raw("b"), {}}},
                       .highlight_style = Style{.fg = tui::rgb(235, 238, 255), .bg = tui::rgb(0, 60, 55),
                                                .add_modifier = tui::Modifier::Bold}};
  list.render(buf.area(), buf, state);
  const tui::StyleGrid grid = tui::style_grid(buf);
  // The selected row has one letter of text, yet all eight cells carry the highlight. Item a keeps
  // its own colour on its single cell, and dots mark cells in the default style.
  EXPECT_EQ(grid.rows, (Rows{"a.......", "bbbbbbbb"}));
  ASSERT_EQ(grid.legend.size(), 2u);
  EXPECT_EQ(grid.legend[1], "b fg=Rgb(235,238,255) bg=Rgb(0,60,55) ul=Reset mod=Bold");
}

TEST(TuiClear, ResetsCellsAndWideClustersAtItsEdges) {
  Buffer buf = Buffer::empty(Rect{0, 0, 6, 1});
  buf.set_string(0, 0, "漢字ab", Style{.fg = tui::rgb(1, 2, 3), .bg = tui::rgb(4, 5, 6)});
  // Columns 1 and 2 hold the right half of 漢 and the left half of 字. Their other halves, in
  // columns 0 and 3, lie outside the area but turn blank too, since half a character cannot stay.
  tui::Clear{}.render(Rect{1, 0, 2, 1}, buf);  // cuts both wide clusters in half
  EXPECT_EQ(tui::text_rows(buf)[0], "    ab");
  EXPECT_EQ(buf.cell(1, 0)->bg, tui::Color::reset());
  EXPECT_EQ(buf.cell(4, 0)->bg, tui::rgb(4, 5, 6));
}

TEST(TuiGauge, WholeCellsAndACentredLabel) {
  const Style bar{.fg = tui::rgb(0, 255, 200), .bg = tui::rgb(40, 45, 55)};
  struct Case {
    std::string name;
    double ratio;
    Rows expected;
    std::string styles;
  };
  // Filled cells are rounded down: 0.19 of 10 columns is 1.9, so one is filled. The label is
  // centred with the odd column on the right, so "50%" has 3 blanks before it and 4 after, and its
  // cells take the style of the part they lie on. A letter stands for a style and not for filled
  // or empty: a full bar and an empty one have a single style each, so both read as ten a's.
  const std::vector<Case> cases = {
      {"half", 0.5, {"   50%    "}, "aaaaabbbbb"},
      {"a fraction of a cell is not drawn", 0.19, {"   19%    "}, "abbbbbbbbb"},
      {"over 1 is full", 1.5, {"   100%   "}, "aaaaaaaaaa"},
      {"NaN is empty", std::nan(""), {"    0%    "}, "aaaaaaaaaa"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Buffer buf = Buffer::empty(Rect{0, 0, 10, 1});
    tui::Gauge{.ratio = c.ratio, .gauge_style = bar}.render(buf.area(), buf);
    EXPECT_EQ(tui::text_rows(buf), c.expected);
    EXPECT_EQ(tui::style_grid(buf).rows[0], c.styles);
  }
  Buffer buf = Buffer::empty(Rect{0, 0, 10, 1});
  tui::Gauge{.ratio = 0.5, .gauge_style = bar}.render(buf.area(), buf);
  // The filled part shows the bar colour as its background.
  EXPECT_EQ(buf.cell(0, 0)->bg, tui::rgb(0, 255, 200));
  // The unfilled part keeps the background given in the style.
  EXPECT_EQ(buf.cell(9, 0)->bg, tui::rgb(40, 45, 55));
}

}  // namespace
