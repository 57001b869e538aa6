/*
 * Pins how text and styles land in a grid of terminal cells: what is clipped, what is filtered
 * out, and how a new style merges with the one already there. Most tests write into a small
 * buffer, then read it back as rows of text or cell by cell. Wide characters get the closest look,
 * because one spans two cells and a later write may hit either half. The last test covers the
 * saturating rectangle arithmetic that areas rely on.
 */
#include "tui/buffer.hpp"

#include <gtest/gtest.h>

#include "support/tui_print.hpp"

#include <string>
#include <vector>

#include "tui/dump.hpp"
#include "tui/unicode.hpp"

namespace {

using tui::Buffer;
using tui::Rect;
using tui::Style;
using Rows = std::vector<std::string>;

TEST(TuiBuffer, WritesAreClippedToTheBuffer) {
  Buffer buf = Buffer::empty(Rect{0, 0, 6, 2});
  // Only "abc" fits in columns 3 to 5, and the returned position is one past the last cell
  // written, here the buffer's right edge.
  const auto end = buf.set_string(3, 0, "abcdef", {});
  EXPECT_EQ(end, (tui::Position{6, 0}));
  buf.set_string(7, 1, "zz", {});   // right of the buffer
  buf.set_string(0, 5, "zz", {});   // below it
  buf.set_stringn(0, 1, "hello", 2, {});
  EXPECT_EQ(tui::text_rows(buf), (Rows{"   abc", "he    "}));

  // The area reaches far outside the buffer, so only columns 4 and 5 of both rows take the colour.
  buf.set_style(Rect{4, 0, 100, 100}, Style{.fg = tui::rgb(1, 2, 3)});
  EXPECT_EQ(buf.cell(5, 1)->fg, tui::rgb(1, 2, 3));
  EXPECT_EQ(buf.cell(3, 1)->fg, tui::Color::reset());
  EXPECT_EQ(buf.cell(6, 0), nullptr);
}

TEST(TuiBuffer, BufferAwayFromTheOriginUsesScreenCoordinates) {
  Buffer buf = Buffer::empty(Rect{10, 5, 4, 1});
  buf.set_string(8, 5, "xx", {});  // starts left of the buffer: nothing
  buf.set_string(11, 5, "abcd", {});
  EXPECT_EQ(tui::text_rows(buf), (Rows{" abc"}));
}

TEST(TuiBuffer, ControlCharactersNeverReachACell) {
  struct Case {
    std::string name;
    std::string text;
    std::string expected;
  };
  // Only the control character itself goes; the printable rest of a sequence stays as plain text.
  // Some literals are split in two because a hex escape would otherwise swallow the digits or
  // letters after it, as in "\x9b" "31mb".
  const std::vector<Case> cases = {
      {"OSC 52 in a file name", "a\x1b]52;c;ZXZpbA==\x07z", "a]52;c;ZXZpbA==z"},
      {"CSI in a port name", "port\x1b[2Jx", "port[2Jx"},
      {"C1 controls", "a\xc2\x9b" "31mb\xc2\x85" "c", "a31mbc"},
      {"DEL, tab and newline", "a\x7f\tb\nc\rd", "abcd"},
      {"invalid UTF-8 becomes U+FFFD", "a\xff" "b", "a\xef\xbf\xbd" "b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Buffer buf = Buffer::empty(Rect{0, 0, 20, 1});
    buf.set_string(0, 0, c.text, {});
    std::string row = tui::text_rows(buf)[0];
    row.erase(row.find_last_not_of(' ') + 1);
    EXPECT_EQ(row, c.expected);
  }
}

TEST(TuiBuffer, StylesPatchCells) {
  Buffer buf = Buffer::empty(Rect{0, 0, 3, 1});
  buf.set_style(buf.area(), Style{.fg = tui::rgb(1, 1, 1), .bg = tui::rgb(2, 2, 2),
                                  .add_modifier = tui::Modifier::Bold | tui::Modifier::Italic});
  // Removing Bold leaves Italic alone, so a patch changes only the modifiers it names.
  buf.set_string(1, 0, "x", Style{.fg = tui::rgb(9, 9, 9), .sub_modifier = tui::Modifier::Bold});
  const tui::Cell& kept = *buf.cell(0, 0);
  const tui::Cell& patched = *buf.cell(1, 0);
  EXPECT_EQ(kept.fg, tui::rgb(1, 1, 1));
  EXPECT_EQ(patched.fg, tui::rgb(9, 9, 9));
  EXPECT_EQ(patched.bg, tui::rgb(2, 2, 2));  // absent colour keeps the cell's
  EXPECT_EQ(patched.modifier, tui::Modifier::Italic);

  // Patching styles composes the same way.
  const Style a{.fg = tui::rgb(1, 1, 1), .add_modifier = tui::Modifier::Bold};
  const Style b{.bg = tui::rgb(2, 2, 2), .sub_modifier = tui::Modifier::Bold};
  // The later style wins: its removal of Bold cancels the earlier addition, and it stays in the
  // result so that Bold is also taken off the cells the style is applied to.
  const Style ab = a.patch(b);
  EXPECT_EQ(ab.fg, tui::rgb(1, 1, 1));
  EXPECT_EQ(ab.bg, tui::rgb(2, 2, 2));
  EXPECT_EQ(ab.add_modifier, tui::Modifier::None);
  EXPECT_EQ(ab.sub_modifier, tui::Modifier::Bold);
}

TEST(TuiBuffer, WideClustersTakeTwoCellsAndStayWhole) {
  struct Case {
    std::string name;
    std::string first;
    std::uint16_t first_x;
    std::string second;
    std::uint16_t second_x;
    std::string expected;
  };
  // 漢 fills cells 0 and 1 and 字 cells 2 and 3. Writing x at 1 hits the right half of 漢, so cell 0
  // turns blank and the row reads " x字  ". A wide character prints once for its two cells, so
  // these strings can hold fewer than six characters. At column 5 only one cell is left, so 字 is
  // not written and the f stays.
  const std::vector<Case> cases = {
      {"a wide cluster and what follows", "漢字", 0, "", 0, "漢字  "},
      {"overwriting the right half blanks the left", "漢字", 0, "x", 1, " x字  "},
      {"overwriting the left half blanks the right", "漢字", 0, "x", 2, "漢x   "},
      {"a wide cluster over two narrow ones", "abcdef", 0, "字", 1, "a字def"},
      {"a wide cluster over the halves of two", "漢字", 0, "字", 1, " 字   "},
      {"no room for the right half", "abcdef", 0, "字", 5, "abcdef"},
      {"combining marks join their base", "e\xcc\x81" "x", 0, "", 0, "e\xcc\x81" "x    "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Buffer buf = Buffer::empty(Rect{0, 0, 6, 1});
    buf.set_string(c.first_x, 0, c.first, {});
    if (!c.second.empty()) buf.set_string(c.second_x, 0, c.second, {});
    EXPECT_EQ(tui::text_rows(buf)[0], c.expected);
    // Every wide lead is followed by its right half, and no right half is
    // left without its lead.
    for (std::uint16_t x = 0; x < 6; ++x) {
      const tui::Cell& cell = *buf.cell(x, 0);
      if (cell.width() == 2) {
        // These bounds stop the test before it dereferences a neighbour outside the row, where
        // cell() gives null.
        ASSERT_LT(x + 1, 6);
        EXPECT_TRUE(buf.cell(x + 1, 0)->is_continuation()) << x;
      }
      if (cell.is_continuation()) {
        ASSERT_GT(x, 0);
        EXPECT_EQ(buf.cell(x - 1, 0)->width(), 2) << x;
      }
    }
  }
}

TEST(TuiBuffer, DisplayWidthsComeFromGraphemes) {
  EXPECT_EQ(tui::display_width("abc"), 3u);
  EXPECT_EQ(tui::display_width("漢字"), 4u);
  EXPECT_EQ(tui::display_width("e\xcc\x81"), 1u);
  EXPECT_EQ(tui::display_width("\x1b[31m"), 4u);  // ESC dropped, "[31m" stays
  EXPECT_EQ(tui::display_width("\xe2\x80\x8b"), 0u);  // zero-width space
}

TEST(TuiBuffer, LineSpansCarryTheLineStyle) {
  Buffer buf = Buffer::empty(Rect{0, 0, 8, 1});
  const tui::Line line{{tui::Span::raw("ab"), tui::Span::styled("cd", Style{.fg = tui::rgb(5, 5, 5)})},
                       Style{.fg = tui::rgb(1, 1, 1), .bg = tui::rgb(2, 2, 2)}};
  // The limit of 3 columns lets through "ab" and the c of "cd", so the end is 1 + 3 = 4. Cell 4
  // gets neither text nor line style.
  const auto end = buf.set_line(1, 0, line, 3);
  EXPECT_EQ(end.x, 4);
  EXPECT_EQ(tui::text_rows(buf)[0], " abc    ");
  EXPECT_EQ(buf.cell(1, 0)->fg, tui::rgb(1, 1, 1));
  EXPECT_EQ(buf.cell(3, 0)->fg, tui::rgb(5, 5, 5));
  // The span sets no background of its own, so the line's shows through.
  EXPECT_EQ(buf.cell(3, 0)->bg, tui::rgb(2, 2, 2));
  EXPECT_EQ(buf.cell(4, 0)->bg, tui::Color::reset());
}

TEST(TuiBuffer, EmptyBufferTakesNoWrites) {
  Buffer buf = Buffer::empty(Rect{0, 0, 0, 0});
  buf.set_string(0, 0, "abc", {});
  buf.set_style(Rect{0, 0, 5, 5}, Style{.bg = tui::rgb(1, 1, 1)});
  EXPECT_TRUE(buf.content().empty());
  EXPECT_TRUE(tui::text_rows(buf).empty());
}

TEST(TuiRect, ArithmeticSaturates) {
  const tui::Rect r{65530, 65530, 100, 100};
  EXPECT_EQ(r.right(), 65535);
  EXPECT_EQ(r.bottom(), 65535);
  // From 65530 only 5 columns remain before 65535, so the width of 100 is cut to 5.
  EXPECT_EQ(tui::Rect::clamped(65530, 0, 100, 3), (tui::Rect{65530, 0, 5, 3}));
  // Margins of 2 on both sides need 4 columns and only 3 exist; the size stops at 0 instead of
  // wrapping round to a huge unsigned number.
  EXPECT_EQ((tui::Rect{0, 0, 3, 3}.inner(2, 2)), (tui::Rect{2, 2, 0, 0}));
  EXPECT_EQ((tui::Rect{1, 1, 10, 6}.inner(1, 2)), (tui::Rect{2, 3, 8, 2}));
  EXPECT_TRUE((tui::Rect{0, 0, 4, 4}.intersection(tui::Rect{10, 10, 2, 2})).is_empty());
}

}  // namespace
