// The project dialogs drawn into a memory buffer: the save dialog's title,
// cursor cell and file preview; the open dialog's rows, their highlight, its
// height and scrolling, and the delete question on its bottom line.
#include "ui/project_modals.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tui/buffer.hpp"
#include "tui/frame.hpp"
#include "ui/support/screen.hpp"

namespace {

using app::ProjectLoadModalState;
using app::ProjectSaveModalState;

// The elements of a braced list are evaluated from left to right, so the path is built from `name`
// before the move empties it. Swapping the first two would break the path.
state::ProjectListEntry entry(std::string name, std::uint8_t pads = 0) {
  return {"/p/" + name + ".velko", std::move(name), "2026-12-19T16:00:00Z", pads};
}

struct Drawn {
  Drawn(std::uint16_t w, std::uint16_t h) : buffer(tui::Buffer::empty({0, 0, w, h})) {}
  std::string row(std::uint16_t y) const { return ui_test::row_text(buffer, y); }
  bool has(std::string_view text) const { return ui_test::has_text(buffer, text); }
  tui::Buffer buffer;
};

Drawn save(const ProjectSaveModalState& modal) {
  Drawn drawn(80, 24);
  tui::Frame frame(drawn.buffer);
  ui::project_modals::draw_project_save_modal(frame, modal);
  return drawn;
}

// The height can be chosen because it decides how many rows the list gets, which the scrolling
// test needs.
Drawn load(const ProjectLoadModalState& modal, std::uint16_t h = 24) {
  Drawn drawn(80, h);
  tui::Frame frame(drawn.buffer);
  ui::project_modals::draw_project_load_modal(frame, modal);
  return drawn;
}

TEST(ui_project_save_modal, ShowsTheNameTheCursorAndTheFileItBecomes) {
  const Drawn drawn = save(ProjectSaveModalState("demo", false));
  EXPECT_TRUE(drawn.has("╔ Save Project ═"));
  EXPECT_TRUE(drawn.has(" Project name:"));
  EXPECT_TRUE(drawn.has(" demo "));
  EXPECT_TRUE(drawn.has(" ~/Documents/Velko Zuzuzir/Projects/demo.velko"));
  EXPECT_TRUE(drawn.has("[ENTER] save  [ESC] cancel"));
  // The cursor after the last character is a highlighted space.
  const auto name = ui_test::find_text(drawn.buffer, "demo ");
  // The search text ends in a blank so that it can't match "demo.velko" in the preview line.
  ASSERT_TRUE(name);
  const tui::Cell& cursor = ui_test::at(drawn.buffer, name->x + 4, name->y);
  EXPECT_EQ(cursor.symbol(), " ");
  EXPECT_EQ(cursor.bg, tui::rgb(0, 255, 255));

  // "ñ" is two bytes but one cell. With the cursor at 1 the highlight must cover that single cell
  // and leave the "b" after it alone.
  ProjectSaveModalState inside("añb", true);
  inside.cursor = 1;
  const Drawn moved = save(inside);
  EXPECT_TRUE(moved.has("╔ Save Project As ═"));
  const auto at = ui_test::find_text(moved.buffer, "añb");
  ASSERT_TRUE(at);
  EXPECT_EQ(ui_test::at(moved.buffer, at->x + 1, at->y).symbol(), "ñ");
  EXPECT_EQ(ui_test::at(moved.buffer, at->x + 1, at->y).bg, tui::rgb(0, 255, 255));
  EXPECT_NE(ui_test::at(moved.buffer, at->x + 2, at->y).bg, tui::rgb(0, 255, 255));

  // Blank names preview "..."; the preview shows the name as typed.
  EXPECT_TRUE(save(ProjectSaveModalState("   ", false)).has(" ~/Documents/Velko Zuzuzir/Projects/..."));
  // The blanks around the name drop out of the preview, while the colon inside it stays.
  EXPECT_TRUE(save(ProjectSaveModalState(" a:b ", false)).has("Projects/a:b.velko"));
}

TEST(ui_project_load_modal, ListsProjectsWithPadsAndDate) {
  // The dialog's place follows from its size in the 80 x 24 frame: (80 - 55) / 2 gives column 12
  // and (24 - 7) / 2 gives row 8.
  const Drawn drawn = load(ProjectLoadModalState{{entry("Beta", 10), entry("Alpha")}, 0, false});
  // 55 × 7 at (12, 8): rows from line 9 inside.
  EXPECT_EQ(drawn.row(8).substr(12, std::string("╔ Open Project ").size()), "╔ Open Project ");
  const std::string beta = ui_test::row_text(drawn.buffer, 9);
  // The pad count is padded to a fixed width, so "10 pads" and "0 pads " put the date in the same
  // column. The date is the first ten characters of the timestamp.
  EXPECT_NE(beta.find(" Beta                      10 pads 2026-12-19"), std::string::npos) << beta;
  EXPECT_NE(drawn.row(10).find(" Alpha                     0 pads  2026-12-19"), std::string::npos) << drawn.row(10);
  EXPECT_TRUE(drawn.has("[↑/↓] select  [ENTER] open  [D] delete  [ESC] cancel"));
  const auto selected = ui_test::find_text(drawn.buffer, "Beta");
  ASSERT_TRUE(selected);
  // Thirty cells on from the start of "Beta" is far past the name, so this shows that the
  // highlight runs along the row and not just under the text.
  EXPECT_EQ(ui_test::at(drawn.buffer, selected->x + 30, selected->y).bg, tui::rgb(0, 60, 55));
  EXPECT_NE(ui_test::at(drawn.buffer, selected->x, selected->y + 1).bg, tui::rgb(0, 60, 55));
}

TEST(ui_project_load_modal, LongNamesAreCutAndTheListScrollsToTheSelection) {
  const std::string thirty(30, 'x');
  EXPECT_NE(load(ProjectLoadModalState{{entry(thirty)}, 0, false}).row(10).find(" " + std::string(22, 'x') + "... 0 pads"),
            std::string::npos);

  std::vector<state::ProjectListEntry> many;
  for (int i = 0; i < 30; ++i) many.push_back(entry("p" + std::to_string(i)));
  // Of the 20 lines, two are border and one is the bottom line. With entry 25 on the last of the
  // 17 rows, the first one shown is 25 - 16 = 9, so p8 and p26 fall just outside.
  const Drawn tall = load(ProjectLoadModalState{many, 25, false}, 30);
  // Height 20: 17 list rows; the selection at the bottom of them.
  EXPECT_TRUE(tall.has(" p25 "));
  EXPECT_TRUE(tall.has(" p9 "));
  EXPECT_FALSE(tall.has(" p8 "));
  EXPECT_FALSE(tall.has(" p26 "));
}

TEST(ui_project_load_modal, TheBottomLineAsksBeforeADelete) {
  const Drawn drawn = load(ProjectLoadModalState{{entry("Beta"), entry("Alpha")}, 0, true});
  EXPECT_TRUE(drawn.has(" Delete \"Beta\"? [Y] yes  [N] cancel"));
  // The quote and question mark tell the name in the question from the same name in the list above
  // it.
  const auto name = ui_test::find_text(drawn.buffer, "Beta\"?");
  ASSERT_TRUE(name);
  EXPECT_EQ(ui_test::at(drawn.buffer, name->x, name->y).fg, tui::rgb(255, 0, 0));
  // Index 5 is past the single entry, so the question falls back to the word "project".
  EXPECT_TRUE(load(ProjectLoadModalState{{entry("Beta")}, 5, true}).has("Delete \"project\"?"));
}

}  // namespace
