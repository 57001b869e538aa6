// The stars dialog drawn into a memory buffer: title count, hint line,
// type tags and folder tags, "(no stars)", the highlight on the hint line or
// the selected entry, the centring scroll of a long list, names stripped of
// control characters, and clipping on a tiny frame.
#include "ui/stars_modal.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>
#include <vector>

#include "tui/buffer.hpp"
#include "tui/frame.hpp"
#include "ui/support/screen.hpp"

namespace {

using app::StarEntry;
using app::StarsModalState;

constexpr tui::Color kHighlightBg = tui::rgb(0, 60, 55);

// Draws the dialog once, in the constructor, with a default SampleTypeManager supplying the type
// tags. Both members are built before the constructor's body uses them.
struct Drawn {
  Drawn(const StarsModalState& stars, std::uint16_t w = 80, std::uint16_t h = 24)
      : buffer(tui::Buffer::empty({0, 0, w, h})) {
    tui::Frame frame(buffer);
    ui::stars_modal::draw_stars_modal(frame, stars, types);
  }
  const tui::Cell& at(std::string_view needle) const {
    // When the text is not found the check fails and cell (0, 0) stands in, so the caller's colour
    // checks still have a cell to read.
    const auto cell = ui_test::find_text(buffer, needle);
    EXPECT_TRUE(cell) << needle;
    return *buffer.cell(cell ? cell->x : 0, cell ? cell->y : 0);
  }
  sample_type::SampleTypeManager types;
  tui::Buffer buffer;
};

// The path and the shown name are separate fields; the folder entry below, with path "/k" and name
// "demo", shows that the row prints the name.
StarEntry file(std::string name) { return {"/k/" + name, name, fs::EntryKind::Audio}; }

StarsModalState many(std::size_t count, std::optional<std::size_t> selected) {
  StarsModalState stars{selected, {}};
  // Names count from 1 while `selected` counts from 0, so selecting 19 highlights star_20.wav.
  for (std::size_t i = 0; i < count; ++i) stars.entries.push_back(file(fmt::format("star_{:02}.wav", i + 1)));
  return stars;
}

TEST(ui_stars_modal, lists_the_hint_line_then_tagged_entries) {
  const Drawn drawn(StarsModalState{std::nullopt, {file("kick_01.wav"), {"/k", "demo", fs::EntryKind::Dir}}});
  EXPECT_TRUE(ui_test::has_text(drawn.buffer, " Stars (2) "));
  EXPECT_TRUE(ui_test::has_text(drawn.buffer, "[ENTER] jump  [1-0] assign  [SHIFT+#] clear"));
  EXPECT_TRUE(ui_test::has_text(drawn.buffer, "  [KICK] kick_01.wav"));
  EXPECT_TRUE(ui_test::has_text(drawn.buffer, "  [DIR] demo"));
  EXPECT_EQ(drawn.at("[KICK]").fg, tui::rgb(255, 60, 60));
  EXPECT_EQ(drawn.at("[DIR]").fg, tui::rgb(0, 255, 200));
  EXPECT_TRUE(tui::contains(drawn.at("[DIR]").modifier, tui::Modifier::Bold));
  // Nothing selected: the hint line carries the highlight.
  EXPECT_EQ(drawn.at("[ENTER]").bg, kHighlightBg);
  EXPECT_NE(drawn.at("kick_01.wav").bg, kHighlightBg);
}

TEST(ui_stars_modal, an_empty_list_shows_no_stars_and_counts_zero) {
  const Drawn drawn(StarsModalState{});
  EXPECT_TRUE(ui_test::has_text(drawn.buffer, " Stars (0) "));
  EXPECT_TRUE(ui_test::has_text(drawn.buffer, "(no stars)"));
  EXPECT_EQ(drawn.at("(no stars)").fg, tui::rgb(120, 130, 150));
}

TEST(ui_stars_modal, long_lists_keep_the_selection_in_the_middle) {
  struct Case {
    std::string name;
    std::size_t count;
    std::optional<std::size_t> selected;
    std::string first_visible;  // the first item on screen
    std::string highlighted;
  };
  // 80x24: the box is 20 rows, 18 inside.
  const std::vector<Case> cases{
      {"30 stars, 20th selected", 30, 19, "star_11.wav", "star_20.wav"},
      {"30 stars, none selected", 30, std::nullopt, "[ENTER]", "[ENTER]"},
      {"30 stars, last selected", 30, 29, "star_13.wav", "star_30.wav"},
      {"30 stars, 5th selected", 30, 4, "[ENTER]", "star_05.wav"},
      {"10 stars, last selected", 10, 9, "[ENTER]", "star_10.wav"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Drawn drawn(many(c.count, c.selected));
    const auto first = ui_test::find_text(drawn.buffer, c.first_visible);
    ASSERT_TRUE(first);
    // The box of 20 rows is centred on 24, so its border is on row 2 and the first item on row 3.
    EXPECT_EQ(first->y, 3);  // the row under the top border
    EXPECT_EQ(drawn.at(c.highlighted).bg, kHighlightBg);
  }
}

TEST(ui_stars_modal, names_are_drawn_without_control_characters) {
  const Drawn drawn(StarsModalState{std::nullopt, {file("evil\x1b[2Jname.wav")}});
  // Only the escape byte is dropped; the "[2J" after it is printable and stays as plain text.
  EXPECT_TRUE(ui_test::has_text(drawn.buffer, "evil[2Jname.wav"));
  for (const std::string& row : tui::text_rows(drawn.buffer)) EXPECT_EQ(row.find('\x1b'), std::string::npos);
}

TEST(ui_stars_modal, tiny_frames_clip_the_box) {
  for (const auto& [w, h] : {std::pair<std::uint16_t, std::uint16_t>{20, 5}, {4, 2}, {1, 1}, {0, 0}}) {
    // The draw happens in the constructor, so finishing it is the whole check. Selecting the 20th
    // star makes the scroll sum run even where no row fits between the borders.
    const Drawn drawn(many(30, 19), w, h);
    (void)drawn;
  }
  // The temporary Drawn lives until the end of the full expression, so its buffer can be searched
  // here.
  EXPECT_TRUE(ui_test::has_text(Drawn(many(30, 19), 20, 5).buffer, "╔"));
}

}  // namespace
