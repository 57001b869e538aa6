// The quantize dialog drawn into a memory buffer: title numbering, the value
// rows with their highlight, dimmed swing and adjust marker, the grid keys
// built from the grid table, and clipping at every frame size.
#include "ui/quantize_modal.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tui/buffer.hpp"
#include "tui/frame.hpp"
#include "ui/support/screen.hpp"

namespace {

using app::QuantizeModalState;
using app::QuantizeRow;
using app::QuantizeTarget;
using loops::NoteValue;

// Draws the dialog on construction, so a test can build one from a modal state and query it in the
// same expression. The buffer is ready before the constructor's body runs, because members are
// initialised first.
struct Drawn {
  explicit Drawn(const QuantizeModalState& modal, std::uint16_t w = 80, std::uint16_t h = 24)
      : buffer(tui::Buffer::empty({0, 0, w, h})) {
    tui::Frame frame(buffer);
    ui::quantize_modal::draw_quantize_modal(frame, modal);
  }
  std::string text() const { return ui_test::screen_text(buffer); }
  // The row that holds `needle`, or "".
  std::string row_with(std::string_view needle) const {
    for (const std::string& row : tui::text_rows(buffer)) {
      if (row.find(needle) != std::string::npos) return row;
    }
    return "";
  }
  // Returns the cell where `needle` starts, as a reference into the buffer, so the Drawn object
  // must outlive it. ASSERT_TRUE can't be used in a function that returns a value. A missing text
  // is therefore recorded as a failure and cell (0, 0) stands in, which needs a frame of at least
  // one cell.
  const tui::Cell& at(std::string_view needle) const {
    const auto cell = ui_test::find_text(buffer, needle);
    EXPECT_TRUE(cell) << needle;
    return *buffer.cell(cell ? cell->x : 0, cell ? cell->y : 0);
  }
  tui::Buffer buffer;
};

TEST(ui_quantize_modal, titles_number_loop_and_track_from_one) {
  // The state counts loops and tracks from 0 and the title from 1, so loop 0 and track 9 read
  // "Loop 1 Track 10".
  EXPECT_NE(Drawn({QuantizeTarget::Track, 0, 9, QuantizeRow::Grid, {}}).text().find(" Quantize Loop 1 Track 10 "),
            std::string::npos);
  EXPECT_NE(Drawn({QuantizeTarget::Loop, 9, 0, QuantizeRow::Grid, {}}).text().find(" Quantize Loop 10 "),
            std::string::npos);
}

TEST(ui_quantize_modal, value_rows_centre_their_values_and_mark_the_selected_one) {
  struct Case {
    std::string name;
    QuantizeModalState modal;
    std::string row;  // the expected row text inside the box, trailing blanks cut
    std::string_view needle;
  };
  // Grid and swing values are centred in 7 cells and shifts in 14, with an odd blank going to the
  // right: "1/16" gets one blank before and two after. "-128 (Earlier)" fills its 14 cells
  // exactly. The "<>" marker stands on the selected row, except on swing when the grid has no
  // swing and the value is "--".
  const std::vector<Case> cases = {
      {"the grid, selected", {QuantizeTarget::Loop, 0, 0, QuantizeRow::Grid, {NoteValue::Note1_16, 50, 0}},
       "  Note Value:  [ 1/16  ]  <>", "Note Value"},
      {"swing, selected", {QuantizeTarget::Loop, 0, 0, QuantizeRow::Swing, {NoteValue::Note1_8, 55, 0}},
       "  Swing:       [  55%  ]  <>", "Swing"},
      {"swing without a swinging grid, selected", {QuantizeTarget::Loop, 0, 0, QuantizeRow::Swing, {NoteValue::Triplet1_8, 60, 0}},
       "  Swing:       [  --   ]", "Swing"},
      {"a stored swing of 0 shows as stored", {QuantizeTarget::Loop, 0, 0, QuantizeRow::Grid, {NoteValue::Note1_8, 0, 0}},
       "  Swing:       [  0%   ]", "Swing"},
      {"a stored swing of 255 shows as stored", {QuantizeTarget::Loop, 0, 0, QuantizeRow::Grid, {NoteValue::Note1_8, 255, 0}},
       "  Swing:       [ 255%  ]", "Swing"},
      {"a later shift", {QuantizeTarget::Loop, 0, 0, QuantizeRow::Shift, {NoteValue::Note1_8, 50, 5}},
       "  Shift:       [  +5 (Later)  ]  <>", "Shift"},
      {"an earlier shift", {QuantizeTarget::Loop, 0, 0, QuantizeRow::Grid, {NoteValue::Note1_8, 50, -3}},
       "  Shift:       [ -3 (Earlier) ]", "Shift"},
      {"a stored shift of -128", {QuantizeTarget::Loop, 0, 0, QuantizeRow::Grid, {NoteValue::Note1_8, 50, -128}},
       "  Shift:       [-128 (Earlier)]", "Shift"},
      {"no shift", {QuantizeTarget::Loop, 0, 0, QuantizeRow::Grid, {NoteValue::Note1_8, 50, 0}},
       "  Shift:       [      0       ]", "Shift"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Drawn drawn(c.modal);
    std::string row = drawn.row_with(c.needle);
    // Positions in the string are bytes, and the border character takes three of them, so its size
    // is added instead of 1. Searching from both ends leaves just the text between the two
    // borders.
    const std::size_t start = row.find("║") + std::string("║").size();
    row = row.substr(start, row.rfind("║") - start);
    // For a row of blanks only, find_last_not_of returns npos, and npos + 1 wraps to 0, so the
    // whole string is erased.
    row.erase(row.find_last_not_of(' ') + 1);
    EXPECT_EQ(row, c.row);
  }
}

TEST(ui_quantize_modal, styles_follow_selection_and_whether_swing_applies) {
  // Swing is the selected row here, yet a triplet grid has no swing: being unavailable wins over
  // being selected, so the row stays dim and not bold. The grid row keeps its normal colour.
  const Drawn dim({QuantizeTarget::Loop, 0, 0, QuantizeRow::Swing, {NoteValue::Triplet1_8, 50, 0}});
  EXPECT_EQ(dim.at("Swing:").fg, tui::rgb(60, 65, 80));
  EXPECT_EQ(dim.at("[  --   ]").fg, tui::rgb(60, 65, 80));
  EXPECT_FALSE(tui::contains(dim.at("[  --   ]").modifier, tui::Modifier::Bold));
  EXPECT_EQ(dim.at("[ 1/8T  ]").fg, tui::rgb(235, 238, 255));

  // With a grid that swings, the swing label has its normal colour even though another row is
  // selected.
  const Drawn lit({QuantizeTarget::Loop, 0, 0, QuantizeRow::Grid, {NoteValue::Note1_8, 50, 0}});
  EXPECT_EQ(lit.at("[  1/8  ]").fg, tui::rgb(0, 255, 200));
  EXPECT_TRUE(tui::contains(lit.at("[  1/8  ]").modifier, tui::Modifier::Bold));
  EXPECT_EQ(lit.at("Swing:").fg, tui::rgb(120, 130, 150));
  EXPECT_EQ(lit.at("[5]").fg, tui::rgb(255, 200, 50));
}

// The hints come from the grid table, so they name the grids the digits
// really choose.
TEST(ui_quantize_modal, grid_keys_name_what_each_digit_sets) {
  const Drawn drawn({QuantizeTarget::Loop, 0, 0, QuantizeRow::Grid, {}});
  // These texts pin the layout and wording, while the loop below ties each digit to the grid that
  // the key handling looks up for it.
  EXPECT_NE(drawn.text().find("║  [1] OFF  [2] 1/4  [3] 1/8  [4] 1/8T  "), std::string::npos);
  EXPECT_NE(drawn.text().find("║  [5] 1/16  [6] 1/16T  [7] 1/32   "), std::string::npos);
  EXPECT_NE(drawn.text().find("║  [ESC] Back"), std::string::npos);
  for (char32_t digit = U'1'; digit <= U'7'; ++digit) {
    SCOPED_TRACE(static_cast<char>(digit));
    const auto grid = app::grid_for_digit(digit);
    ASSERT_TRUE(grid);
    const std::string hint = fmt::format("[{}] {}", static_cast<char>(digit), app::grid_name(*grid));
    EXPECT_NE(drawn.text().find(hint), std::string::npos) << hint;
  }
}

TEST(ui_quantize_modal, every_frame_size_clips) {
  // The widest values are used, a two-digit loop and track, 255 and -128, so that clipping meets
  // the longest texts.
  const QuantizeModalState modal{QuantizeTarget::Track, 9, 9, QuantizeRow::Shift, {NoteValue::Off, 255, -128}};
  for (std::uint16_t w : {0, 1, 3, 5, 20, 44, 46, 200}) {
    for (std::uint16_t h : {0, 1, 2, 3, 5, 14, 15, 60}) {
      SCOPED_TRACE(::testing::Message() << w << "x" << h);
      const Drawn drawn(modal, w, h);
      // The main point is that drawing returns at sizes too small for the box, down to 0 x 0. The
      // row count shows that the buffer kept its height.
      EXPECT_EQ(tui::text_rows(drawn.buffer).size(), h);
    }
  }
}

}  // namespace
