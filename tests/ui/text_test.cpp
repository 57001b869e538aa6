/*
 * Cuts texts into styled spans with highlight_keys and compares them with expected lists, then
 * draws one such line over a coloured buffer. The first test looks at the spans alone; the second
 * follows them through set_line to the cells, where key and plain styles must mix with what is
 * already there.
 */
#include "ui/text.hpp"

#include <gtest/gtest.h>

#include "support/tui_print.hpp"
#include "tui/buffer.hpp"

#include <string>
#include <vector>

namespace {

TEST(UiText, HighlightKeys) {
  const tui::Style base{.fg = tui::rgb(120, 125, 135)};
  const tui::Style key = ui::text::kKeyStyle;
  struct Case {
    std::string name;
    std::string text;
    std::vector<tui::Span> expected;
  };
  // A key runs from an opening bracket to the first closing one, so "[a[b]c]" gives the key
  // "[a[b]" and the plain rest "c]". An unclosed bracket still starts a span of its own, in the
  // base style.
  const std::vector<Case> cases = {
      {"one key between words", "Press [r] to record a Loop",
       {tui::Span::styled("Press ", base), tui::Span::styled("[r]", key), tui::Span::styled(" to record a Loop", base)}},
      {"no closing bracket", "Press [r to record",
       {tui::Span::styled("Press ", base), tui::Span::styled("[r to record", base)}},
      {"empty text", "", {}},
      {"two keys in a row", "[c][f]", {tui::Span::styled("[c]", key), tui::Span::styled("[f]", key)}},
      {"no nesting", "[a[b]c]", {tui::Span::styled("[a[b]", key), tui::Span::styled("c]", base)}},
      {"multi-byte text around keys", "↑/↓ [Enter] ok",
       {tui::Span::styled("↑/↓ ", base), tui::Span::styled("[Enter]", key), tui::Span::styled(" ok", base)}},
      {"plain text", "nothing here", {tui::Span::styled("nothing here", base)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const tui::Line line = ui::text::highlight_keys(c.text, base);
    EXPECT_EQ(line.spans, c.expected);
    EXPECT_EQ(line.style, tui::Style{});
  }
}

TEST(UiText, KeysKeepTheBackgroundBeneathThem) {
  tui::Buffer buf = tui::Buffer::empty(tui::Rect{0, 0, 8, 1});
  buf.set_style(buf.area(), tui::Style{.bg = tui::rgb(8, 18, 14)});
  buf.set_line(0, 0, ui::text::highlight_keys("a [k] b", {.fg = tui::rgb(1, 1, 1)}), 8);
  // "a [k] b" fills columns 0 to 6 and k is in column 3. Neither style sets a background, so the
  // one painted before must remain.
  for (std::uint16_t x = 0; x < 7; ++x) EXPECT_EQ(buf.cell(x, 0)->bg, tui::rgb(8, 18, 14)) << x;
  EXPECT_EQ(buf.cell(3, 0)->modifier, tui::Modifier::Bold);
  EXPECT_EQ(buf.cell(0, 0)->modifier, tui::Modifier::None);
}

}  // namespace
