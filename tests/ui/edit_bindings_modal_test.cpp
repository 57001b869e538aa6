// The bindings editor and the profile picker drawn into memory buffers: the
// waiting box, the three columns with their focus colours and markers, the
// adjust hint, the scrolled preset list, and the picker's rows, check mark,
// height and scrolling; in the whole frame the editor dims, the picker alone
// does not.
#include "ui/edit_bindings.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>
#include <vector>

#include "support/app_state_fixture.hpp"
#include "support/perform_fx_values.hpp"
#include "support/tui_print.hpp"
#include "tui/buffer.hpp"
#include "tui/frame.hpp"
#include "ui/draw.hpp"
#include "ui/support/screen.hpp"

namespace {

using app::modals::edit_bindings::EditBindingsState;
using app::modals::profile_picker::ProfilePickerState;

// The colours mark focus as well as selection: kAccent is for the selected row of the focused
// column, kWhite for a selected row whose column has lost the focus, and kGrey for other rows and
// unfocused titles. kYellow belongs to the custom tag and the adjust hint. The picker also uses
// kWhite, for names that are not selected.
constexpr tui::Color kAccent = tui::rgb(0, 255, 200);
constexpr tui::Color kWhite = tui::rgb(255, 255, 255);
constexpr tui::Color kGrey = tui::rgb(128, 128, 128);
constexpr tui::Color kYellow = tui::rgb(255, 200, 50);

class EditBindingsDrawTest : public ::testing::Test {
 protected:
  // Both draw functions run on each call, the picker after the editor, so a test only sets the
  // state it wants to see. The buffer is replaced each time, so nothing from an earlier draw can
  // satisfy a later check.
  std::string draw(std::uint16_t w = 100, std::uint16_t h = 30) {
    buffer = tui::Buffer::empty({0, 0, w, h});
    tui::Frame frame(buffer);
    ui::edit_bindings::draw_edit_bindings(frame, buffer.area(), fixture.state());
    ui::edit_bindings::draw_profile_picker(frame, buffer.area(), fixture.state());
    return ui_test::screen_text(buffer);
  }
  // Without a key the editor stays in the waiting box; with one it moves on to the three columns.
  // Each call puts a new state with no custom presets in place, so changes made through an earlier
  // reference are lost.
  EditBindingsState& open_editor(std::optional<std::string> key) {
    fixture.state().ui.edit_bindings = EditBindingsState::new_with_custom({});
    if (key) fixture.state().ui.edit_bindings->transition_to_editing(*key);
    return *fixture.state().ui.edit_bindings;
  }
  // Finds the text on the screen and steps offset cells to the right of its first cell, so one
  // search can check a marker and the name behind it. Missing text records a failure with the
  // whole screen and yields a blank cell, which keeps the test running instead of reading through
  // an empty result. Read the cell before the next draw() replaces the buffer.
  const tui::Cell& at(std::string_view text, std::uint16_t offset = 0) {
    const auto where = ui_test::find_text(buffer, text);
    EXPECT_TRUE(where) << text << "\n" << ui_test::screen_text(buffer);
    static const tui::Cell kNone{};
    if (!where) return kNone;
    return *buffer.cell(static_cast<std::uint16_t>(where->x + offset), where->y);
  }

  test_support::AppStateFixture fixture;
  // One cell is only a placeholder; draw() has to run before any search in the buffer means
  // something.
  tui::Buffer buffer = tui::Buffer::empty({0, 0, 1, 1});
};

TEST_F(EditBindingsDrawTest, TheWaitingBoxCutsItsPromptAtTheInnerWidth) {
  open_editor(std::nullopt);
  const std::string text = draw(100, 30);
  EXPECT_TRUE(ui_test::has_text(buffer, " Edit Bindings ")) << text;
  // The prompt's 42 cells fill the 44-cell box between its two borders, so the right border must
  // follow the last letter directly.
  EXPECT_TRUE(ui_test::has_text(buffer, "  Press any key to edit that key's binding║")) << text;
  EXPECT_TRUE(ui_test::has_text(buffer, "[ESC] CLOSE"));
  const auto corner = ui_test::find_text(buffer, "╔");
  ASSERT_TRUE(corner);
  // A 44 by 8 box centred on 100 by 30 has its corner at column 28, row 11.
  EXPECT_EQ(corner->x, (100 - 44) / 2);
  EXPECT_EQ(corner->y, (30 - 8) / 2);
}

TEST_F(EditBindingsDrawTest, TheEditorsTitleColumnsAndFooter) {
  open_editor("q");
  const std::string text = draw();
  EXPECT_TRUE(ui_test::has_text(buffer, " Edit Binding: [Q] ")) << text;
  // The Part's column widths cut the longer rows.
  EXPECT_TRUE(ui_test::has_text(buffer, "▶ Lofi Repeat  (SP-styl│")) << text;
  EXPECT_TRUE(ui_test::has_text(buffer, "▶ 1/8"));
  EXPECT_TRUE(ui_test::has_text(buffer, "▶ Engagement: Intelligent"));
  EXPECT_TRUE(ui_test::has_text(buffer, "  Attack: 30 ms"));
  EXPECT_TRUE(ui_test::has_text(buffer, "  Target: Master"));
  // The box is 70 cells wide inside and these hints take exactly 70, so the L of CANCEL falls to
  // the border.
  EXPECT_TRUE(ui_test::has_text(buffer, "[←/→] COLUMN  [↑/↓] SELECT  [S] SAVE PRESET  [ENTER] SAVE  [ESC] CANCE║"));
  // The presets column has the focus.
  EXPECT_EQ(at(" Presets ").fg, tui::rgb(235, 238, 255));
  EXPECT_EQ(at(" Division ").fg, kGrey);
  EXPECT_EQ(at("▶ Lofi").fg, kAccent);
  // Offset 16 lands on the S inside the brackets: the category has its own colour, accent while
  // the column is focused and grey when it is not.
  EXPECT_EQ(at("▶ Lofi Repeat  (SP", 16).fg, kAccent);
  EXPECT_EQ(at("  Vinyl Sim").fg, kGrey);
  // Offset 2 skips the two marker cells, so this reads the first letter of a name that is not
  // selected.
  EXPECT_FALSE(tui::contains(at("  Vinyl Sim", 2).modifier, tui::Modifier::Bold));
  // The rules at the right of the first two columns run over the title row.
  const auto corner = ui_test::find_text(buffer, "╔");
  ASSERT_TRUE(corner);
  const std::uint16_t inner_x = static_cast<std::uint16_t>(corner->x + 1);
  const std::uint16_t title_row = static_cast<std::uint16_t>(corner->y + 1);
  EXPECT_EQ(buffer.cell(static_cast<std::uint16_t>(inner_x + 24 - 1), title_row)->symbol(), "│");  // 35 % of 70
  // The first column takes 24 cells and the second 18, so the second rule stands in the 42nd inner
  // cell.
  EXPECT_EQ(buffer.cell(static_cast<std::uint16_t>(inner_x + 42 - 1), title_row)->symbol(), "│");  // then 25 %
}

TEST_F(EditBindingsDrawTest, TheDivisionColumnFocused) {
  EditBindingsState& editor = open_editor("x");
  // Column 1 is the division list. The preset keeps its marker when the focus leaves, but turns
  // white and its category grey.
  editor.focus_column = 1;
  draw();
  EXPECT_EQ(at("▶ 1/8").fg, kAccent);
  EXPECT_TRUE(tui::contains(at("▶ 1/8", 2).modifier, tui::Modifier::Bold));
  EXPECT_EQ(at("▶ Lofi").fg, kWhite);
  EXPECT_EQ(at("▶ Lofi Repeat  (SP", 16).fg, kGrey);
  EXPECT_EQ(at(" Division ").fg, tui::rgb(235, 238, 255));
}

TEST_F(EditBindingsDrawTest, TheAdjustHintOnlyOnFocusedAttackOrRelease) {
  struct Case {
    std::uint8_t focus;
    std::uint8_t row;
    bool hint;
  };
  // Column 2 holds the settings, and its rows 2 and 3 are the two that take the hint. The last
  // case keeps row 3 but focuses the presets, which shows that the row alone is not enough.
  for (const Case& c : std::vector<Case>{{2, 3, true}, {2, 2, true}, {2, 1, false}, {0, 3, false}}) {
    SCOPED_TRACE(fmt::format("focus {} row {}", c.focus, c.row));
    EditBindingsState& editor = open_editor("x");
    editor.focus_column = c.focus;
    editor.settings_row = c.row;
    draw();
    EXPECT_EQ(ui_test::has_text(buffer, "ms [↑/↓]"), c.hint);
    // at() reports a failure for text that is not there, so the colour is read only where the hint
    // is expected. Offset 3 skips "ms " and reads the opening bracket.
    if (c.hint) {
      EXPECT_EQ(at("ms [↑/↓]", 3).fg, kYellow);
    }
  }
}

TEST_F(EditBindingsDrawTest, ThePresetListScrollsToKeepTheCursorInView) {
  EditBindingsState& editor = open_editor("x");
  // Index 22 is the last built-in preset. Keeping it in view pushes the first row, Lofi Repeat,
  // off the top.
  editor.preset_index = 22;
  draw();
  EXPECT_TRUE(ui_test::has_text(buffer, "▶ Soft Duck  (Utility)"));
  EXPECT_FALSE(ui_test::has_text(buffer, "Lofi Repeat"));
  EXPECT_TRUE(ui_test::has_text(buffer, "  Vinyl Sim"));

  // Custom presets come after the 23 built-in ones, so the first of them has index 23.
  editor.custom_presets.push_back(test_support::fx_custom_preset("custom_stutter_1", "stutter", "Stutter #1"));
  editor.preset_index = 23;
  draw();
  EXPECT_TRUE(ui_test::has_text(buffer, "▶ Stutter #1  (Custom)"));
  EXPECT_EQ(at("(Custom)").fg, kYellow);
  // The arguments are the cursor and the number of visible rows. Cursor 23 with 22 rows gives 23 -
  // 22 + 1 = 2; cursor 21 is the last row that fits without scrolling; a list with no visible rows
  // starts at 0.
  EXPECT_EQ(ui::edit_bindings::first_shown_row(23, 22), 2u);
  EXPECT_EQ(ui::edit_bindings::first_shown_row(21, 22), 0u);
  EXPECT_EQ(ui::edit_bindings::first_shown_row(0, 0), 0u);
}

TEST_F(EditBindingsDrawTest, ThePickersRowsMarkAndHeight) {
  // The second argument is the id of the active profile, not its name: "profile_1" puts the check
  // mark on Live, while the cursor is set apart from it, on Studio.
  fixture.state().ui.profile_picker =
      ProfilePickerState::create({{"default", "Default"}, {"profile_1", "Live"}, {"profile_2", "Studio"}}, "profile_1");
  fixture.state().ui.profile_picker->selected_row = 2;
  const std::string text = draw(100, 30);
  EXPECT_TRUE(ui_test::has_text(buffer, " Profiles ")) << text;
  EXPECT_TRUE(ui_test::has_text(buffer, "  Default"));
  EXPECT_TRUE(ui_test::has_text(buffer, "  Live ✓"));
  EXPECT_TRUE(ui_test::has_text(buffer, "▶ Studio"));
  EXPECT_EQ(at("▶ Studio").fg, kAccent);
  EXPECT_EQ(at("▶ Studio", 2).fg, tui::rgb(235, 238, 255));
  EXPECT_EQ(at("  Live", 2).fg, kWhite);
  EXPECT_EQ(at("✓").fg, kAccent);
  // The hint line is cut at the 40-cell box.
  EXPECT_TRUE(ui_test::has_text(buffer, "[ENTER] SELECT  [N] NEW  [D] DELETE  [║"));
  const auto top = ui_test::find_text(buffer, "╔");
  const auto bottom = ui_test::find_text(buffer, "╚");
  ASSERT_TRUE(top && bottom);
  // Three profiles and five more lines make 8. The + 1 counts both border rows.
  EXPECT_EQ(bottom->y - top->y + 1, 8);

  // The height is the number of profiles plus 5, up to 20: 15 profiles just reach the limit and 40
  // stay at it.
  EXPECT_EQ(ui::edit_bindings::picker_height(0), 5u);
  EXPECT_EQ(ui::edit_bindings::picker_height(15), 20u);
  EXPECT_EQ(ui::edit_bindings::picker_height(40), 20u);
}

TEST_F(EditBindingsDrawTest, ALongProfileListScrollsAndKeepsItsHintLine) {
  std::vector<std::pair<std::string, std::string>> rows;
  for (int i = 0; i < 30; ++i) rows.emplace_back(fmt::format("p{}", i), fmt::format("Profile {}", i));
  fixture.state().ui.profile_picker = ProfilePickerState::create(std::move(rows), "p0");
  // A box of 20 lines leaves 16 for profiles, so with the cursor on 29 the first one shown is 29 -
  // 16 + 1 = 14.
  fixture.state().ui.profile_picker->selected_row = 29;
  const std::string text = draw(100, 30);
  EXPECT_TRUE(ui_test::has_text(buffer, "▶ Profile 29")) << text;
  EXPECT_TRUE(ui_test::has_text(buffer, "  Profile 14"));
  EXPECT_FALSE(ui_test::has_text(buffer, "Profile 13 "));
  EXPECT_TRUE(ui_test::has_text(buffer, "[ENTER] SELECT"));
}

TEST_F(EditBindingsDrawTest, ANameWithAnEscapeIsDrawnWithoutIt) {
  // Only the escape byte is dropped. The printable "[2J" after it stays in the name as plain text.
  fixture.state().ui.profile_picker = ProfilePickerState::create({{"p", "Evil\x1b[2JName"}}, "p");
  const std::string text = draw();
  EXPECT_EQ(text.find('\x1b'), std::string::npos);
  EXPECT_TRUE(ui_test::has_text(buffer, "Evil[2JName"));
}

TEST_F(EditBindingsDrawTest, InTheFrameTheEditorDimsAndThePickerAloneDoesNot) {
  // Draws the whole frame into a buffer of its own and returns the top left cell's background by
  // value, since the buffer ends with the call.
  auto body_colour = [&] {
    tui::Buffer frame_buffer = tui::Buffer::empty({0, 0, 100, 30});
    tui::Frame frame(frame_buffer);
    ui::draw(frame, fixture.state());
    return frame_buffer.cell(0, 0)->bg;  // the tab bar's background
  };
  const auto plain = body_colour();
  fixture.state().ui.profile_picker = ProfilePickerState::create({{"p", "P"}}, "p");
  EXPECT_EQ(body_colour(), plain);
  // The picker is still open here, so the dimming comes from adding the editor.
  open_editor(std::nullopt);
  EXPECT_NE(body_colour(), plain);
}

}  // namespace
