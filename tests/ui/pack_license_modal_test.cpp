// The licence dialog: styled word wrapping, headings and bold passages, the
// scroll window, the figures it stores and the scrollbar on small frames.

#include "ui/pack_license_modal.hpp"

#include <gtest/gtest.h>

#include "tui/buffer.hpp"
#include "ui/support/screen.hpp"

namespace {

using tui::Span;
using tui::Style;
namespace license_modal = ui::pack_license_modal;

// The expected colours are written out here, so a changed colour in the dialog fails the tests
// instead of passing along with them.
constexpr Style kPlain{.fg = tui::rgb(205, 214, 244)};
constexpr Style kBold{.fg = tui::rgb(205, 214, 244), .add_modifier = tui::Modifier::Bold};
constexpr Style kHeading{.fg = tui::rgb(137, 180, 250), .add_modifier = tui::Modifier::Bold};

std::vector<std::string> texts(const std::vector<tui::Line>& lines) {
  std::vector<std::string> out;
  for (const tui::Line& line : lines) out.push_back(ui_test::line_text(line));
  return out;
}

TEST(PackLicenseWrap, GreedyByBytesKeepingStyles) {
  // The spans add up to exactly 10 bytes, the most that still fits. The space opens the second
  // span, so a word break is found across a change of style.
  const std::vector<Span> fits{Span::styled("abcde", kPlain), Span::styled(" fghi", kBold)};
  EXPECT_EQ(texts(license_modal::wrap_spans(fits, 10)), std::vector<std::string>{"abcde fghi"});
  const std::vector<Span> breaks{Span::styled("abcde fghij", kPlain)};
  EXPECT_EQ(texts(license_modal::wrap_spans(breaks, 10)), (std::vector<std::string>{"abcde", "fghij"}));
  const std::vector<Span> long_word{Span::styled("abcdefghijklmno", kPlain)};
  EXPECT_EQ(texts(license_modal::wrap_spans(long_word, 10)), std::vector<std::string>{"abcdefghijklmno"});
  // Counted in characters this is 8 and would fit in 12; the 13 bytes do not.
  const std::vector<Span> two_bytes{Span::styled("ééééé ab", kPlain)};  // 10 bytes + 1 + 2
  EXPECT_EQ(texts(license_modal::wrap_spans(two_bytes, 12)), (std::vector<std::string>{"ééééé", "ab"}));
  // The wide space U+3000 counts as white space too. Blank text still gives one empty line, so
  // paragraph gaps survive, while width 0 gives none.
  const std::vector<Span> blank{Span::styled(" \u3000 ", kPlain)};
  EXPECT_EQ(texts(license_modal::wrap_spans(blank, 10)), std::vector<std::string>{""});
  EXPECT_TRUE(license_modal::wrap_spans(fits, 0).empty());
}

TEST(PackLicenseWrap, LinesBecomeHeadingsBoldAndPlainSpans) {
  const auto heading = license_modal::license_line("# Licence", 40);
  ASSERT_EQ(heading.size(), 1u);
  EXPECT_EQ(heading[0].spans, std::vector<Span>{Span::styled("Licence", kHeading)});
  EXPECT_EQ(license_modal::license_line("## Terms", 40)[0].spans, std::vector<Span>{Span::styled("Terms", kHeading)});
  // Only one or two hash marks make a heading. With three, the line stays text and keeps its
  // marks.
  EXPECT_EQ(ui_test::line_text(license_modal::license_line("### Not", 40)[0]), "### Not");

  const auto bold = license_modal::license_line("You may **not** resell.", 40);
  // Each word is a span of its own with an unstyled space between, so four words give seven spans.
  // The asterisks are used up and leave only the bold style.
  EXPECT_EQ(bold[0].spans, (std::vector<Span>{Span::styled("You", kPlain), Span::raw(" "), Span::styled("may", kPlain),
                                               Span::raw(" "), Span::styled("not", kBold), Span::raw(" "),
                                               Span::styled("resell.", kPlain)}));
  // Without a closing pair the asterisks stay visible. They become a word of their own, which is
  // why a space appears before the "b".
  EXPECT_EQ(ui_test::line_text(license_modal::license_line("a **b", 40)[0]), "a ** b");
  EXPECT_EQ(license_modal::license_line("**b**", 40)[0].spans, std::vector<Span>{Span::styled("b", kBold)});
  EXPECT_EQ(license_modal::license_line("", 40).size(), 1u);
  // An empty line is kept even at width 0, whereas a line with words gives nothing there.
  EXPECT_EQ(license_modal::license_line("", 0).size(), 1u);
  EXPECT_TRUE(license_modal::license_line("words", 0).empty());
}

// Numbered lines show exactly which part of the text is on the screen.
app::PackLicenseState thirty_lines() {
  app::PackLicenseState license{.pack_name = "Lofi Sounds", .lines = {}};
  for (int i = 0; i < 30; ++i) license.lines.push_back("line " + std::to_string(i));
  license.line_count = license.lines.size();
  return license;
}

TEST(PackLicenseModal, ShowsTheScrollWindowAndStoresItsFigures) {
  tui::Buffer buffer = tui::Buffer::empty(tui::Rect{0, 0, 120, 40});
  app::PackLicenseState license = thirty_lines();
  license_modal::draw_pack_license_modal(buffer, buffer.area(), license);
  EXPECT_TRUE(ui_test::has_text(buffer, " License — Lofi Sounds "));
  // Drawing writes to the state it is given: the number of visible rows is stored there beside the
  // line count.
  EXPECT_EQ(license.view_height, 19u);
  EXPECT_EQ(license.line_count, 30u);
  EXPECT_TRUE(ui_test::has_text(buffer, "line 0 "));
  EXPECT_TRUE(ui_test::has_text(buffer, "line 18 "));
  EXPECT_FALSE(ui_test::has_text(buffer, "line 19 "));
  EXPECT_TRUE(ui_test::has_text(buffer, "▲"));
  EXPECT_TRUE(ui_test::has_text(buffer, "█"));
  EXPECT_TRUE(ui_test::has_text(buffer, "[ESC] close"));

  license.scroll = 11;
  // Starts from an empty buffer, so lines of the first page cannot be found by the checks that
  // follow.
  buffer = tui::Buffer::empty(tui::Rect{0, 0, 120, 40});
  license_modal::draw_pack_license_modal(buffer, buffer.area(), license);
  EXPECT_FALSE(ui_test::has_text(buffer, "line 10 "));
  EXPECT_TRUE(ui_test::has_text(buffer, "line 11 "));
  EXPECT_TRUE(ui_test::has_text(buffer, "line 29 "));

  app::PackLicenseState short_text{.pack_name = "S", .lines = {"only"}};
  buffer = tui::Buffer::empty(tui::Rect{0, 0, 120, 40});
  license_modal::draw_pack_license_modal(buffer, buffer.area(), short_text);
  // A text that fits needs no scrolling and gets no scrollbar.
  EXPECT_FALSE(ui_test::has_text(buffer, "▲"));
}

TEST(PackLicenseModal, SmallFramesDrawNoBrokenScrollbar) {
  // From 6 to 10 rows the text area grows 0, 0, 1, 2, 3. The expected value is guarded below 7
  // because the unsigned subtraction would wrap.
  for (std::uint16_t height = 6; height <= 10; ++height) {
    tui::Buffer buffer = tui::Buffer::empty(tui::Rect{0, 0, 80, height});
    app::PackLicenseState license = thirty_lines();
    license.scroll = 25;
    license_modal::draw_pack_license_modal(buffer, buffer.area(), license);
    // The box is the frame less 4 rows, less its two borders and the hint row.
    const std::size_t text_rows = height >= 7 ? height - 7u : 0u;
    EXPECT_EQ(license.view_height, text_rows) << height;
    // The scrollbar needs three rows, so among these heights only 10 shows one: 10 − 4 − 2 − 1 =
    // 3.
    EXPECT_EQ(ui_test::has_text(buffer, "▲"), text_rows >= 3) << height;
  }
}

}  // namespace
