// The copy and swap pickers drawn into a memory buffer: titles, row texts
// and colours, the highlighted row, the box size and scrolling at small
// frames, clipping down to 1x1, and in the whole frame: drawn only on their
// own route or under the confirm dialog.
#include "ui/copy_swap_modal.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/app_state_fixture.hpp"
#include "support/tui_print.hpp"
#include "tui/buffer.hpp"
#include "tui/frame.hpp"
#include "ui/draw.hpp"
#include "ui/support/screen.hpp"

namespace {

using app::ModalRoute;
using app::Route;

// Expected colours are spelled out as literals, so a palette change in the drawing code has to be
// repeated here. kName doubles as the text colour of the highlighted row.
constexpr tui::Color kHighlightBg = tui::rgb(0, 60, 55);
constexpr tui::Color kName = tui::rgb(235, 238, 255);
constexpr tui::Color kGrey = tui::rgb(100, 110, 120);
constexpr tui::Color kKey = tui::rgb(255, 200, 50);
constexpr tui::Color kAccent = tui::rgb(0, 255, 200);

// Channels are 0-based here and 1-based on screen: source 2 is titled "Swap Channel 3 With". The
// selection is a row index, not a channel. The source has no row, so with source 0 the selection 1
// lands on " [3] ".
app::SwapModalState swap_from(std::size_t source, std::size_t selected = 0) {
  app::SwapModalState modal = app::swap_modal(source);
  modal.selected = selected;
  return modal;
}
// Targets are 0-based slots, one row each: {1, 4} gives the rows " [2] " and " [5] ". The
// selection is an index into that list.
app::CopyLoopModalState copy_loop(std::size_t source, std::vector<std::size_t> targets, std::size_t selected = 0) {
  app::CopyLoopModalState modal;
  modal.source = source;
  modal.targets = std::move(targets);
  modal.selected = selected;
  return modal;
}
// The selection keeps its default, which the colour test below relies on being the first target.
app::CopySceneModalState copy_scene(std::size_t source, std::vector<std::size_t> targets) {
  app::CopySceneModalState modal;
  modal.source = source;
  modal.targets = std::move(targets);
  return modal;
}

// The draw callback runs once, inside the constructor, and the result stays in the buffer. Callers
// may therefore capture locals or temporaries by reference. The area starts at 0,0, so positions
// found in the text are also buffer coordinates.
struct Drawn {
  Drawn(std::uint16_t w, std::uint16_t h, const std::function<void(tui::Frame&)>& draw)
      : buffer(tui::Buffer::empty({0, 0, w, h})) {
    tui::Frame frame(buffer);
    draw(frame);
  }
  std::string text() const { return ui_test::screen_text(buffer); }
  bool has(std::string_view needle) const { return ui_test::has_text(buffer, needle); }
  // Gives the cell a number of columns after the start of the text: in " [4] Bass" offset 1 is the
  // bracket and offset 5 the B. If the text is absent, the failure is recorded and cell 0,0 stands
  // in, so the test can run on and report its other checks.
  const tui::Cell& at(std::string_view needle, std::uint16_t offset = 0) const {
    const auto cell = ui_test::find_text(buffer, needle);
    EXPECT_TRUE(cell) << needle << "\n" << text();
    return *buffer.cell(cell ? static_cast<std::uint16_t>(cell->x + offset) : 0, cell ? cell->y : 0);
  }
  // The rows (0-based) of the box's top and bottom corners.
  std::pair<std::uint16_t, std::uint16_t> box_rows() const {
    const auto top = ui_test::find_text(buffer, "╔");
    const auto bottom = ui_test::find_text(buffer, "╚");
    EXPECT_TRUE(top && bottom) << text();
    return {top ? top->y : 0, bottom ? bottom->y : 0};
  }
  tui::Buffer buffer;
};

// At the default 120 by 40 all nine rows fit, so tests that don't care about scrolling can look
// for each of them.
Drawn swap_drawn(const app::SwapModalState& modal, const mixer::MixerState& mixer, const drum_pads::DrumPads& pads,
                 std::uint16_t w = 120, std::uint16_t h = 40) {
  return Drawn(w, h, [&](tui::Frame& f) { ui::copy_swap_modal::draw_swap_modal(f, modal, mixer, pads); });
}

// Channel index 3 has both a mixer name and a pad name, index 4 only a pad name, and the channels
// left alone have neither, so each step of the fallback has a row that shows it.
TEST(copy_swap_modal, swap_rows_name_the_channel_then_the_pad_then_nothing) {
  mixer::MixerState mixer;
  drum_pads::DrumPads pads;
  mixer.names[3] = "Bass";
  pads.pad(3).name = "bass_01.wav";  // the channel name wins
  pads.pad(4).name = "Loop";
  mixer.names[5] = "(empty)";  // a user's name that reads like an empty channel
  // The hex escape ends at the bracket, which is no hex digit, so the name holds one ESC byte
  // followed by "[31m". Just that byte may vanish from the row.
  mixer.names[6] = "Evil\x1b[31mName";
  const Drawn drawn = swap_drawn(swap_from(2), mixer, pads);

  EXPECT_TRUE(drawn.has("╔ Swap Channel 3 With ═")) << drawn.text();
  std::vector<std::string> labels;
  // Nine labels for ten channels: the source's [3] is left out, and channel index 9 is labelled
  // [0].
  for (const char* label : {" [1] ", " [2] ", " [4] ", " [5] ", " [6] ", " [7] ", " [8] ", " [9] ", " [0] "}) {
    EXPECT_TRUE(drawn.has(label)) << label;
  }
  EXPECT_FALSE(drawn.has(" [3] ")) << "no row for the source";
  EXPECT_TRUE(drawn.has(" [4] Bass"));
  EXPECT_TRUE(drawn.has(" [5] Loop"));
  EXPECT_TRUE(drawn.has(" [7] Evil[31mName")) << "the escape is stripped, the rest is plain text";
  EXPECT_EQ(drawn.at(" [4] Bass", 5).fg, kName);
  // Grey follows the text of the label, not where it came from: a channel really named "(empty)"
  // looks the same as one without a name.
  EXPECT_EQ(drawn.at(" [6] (empty)", 5).fg, kGrey) << "the user's \"(empty)\" is grey";
  EXPECT_EQ(drawn.at(" [2] (empty)", 5).fg, kGrey);
  EXPECT_EQ(drawn.at(" [2] (empty)", 1).fg, kKey);
  // The hint line is cut at the border of the 45-column box.
  EXPECT_TRUE(drawn.has("║[↑/↓] select  [ENTER] swap  [0-9] direct  [║")) << drawn.text();
  EXPECT_EQ(drawn.at("[↑/↓] select").fg, kKey);
  EXPECT_EQ(drawn.at(" select  [ENTER]").fg, tui::rgb(120, 125, 135));
  EXPECT_EQ(drawn.at("Swap Channel").fg, kAccent);
  EXPECT_EQ(drawn.at("╔").fg, kAccent);
}

TEST(copy_swap_modal, the_highlight_covers_the_whole_selected_row_over_its_colours) {
  // The default mixer and pads are temporaries, which live long enough because the drawing is over
  // when the constructor returns. With channel 1 as the source the rows begin at [2], so row index
  // 1 is [3].
  const Drawn drawn = swap_drawn(swap_from(0, 1), {}, {});  // row " [3] (empty)"
  const auto row = ui_test::find_text(drawn.buffer, " [3] (empty)");
  ASSERT_TRUE(row);
  const auto left = ui_test::find_text(drawn.buffer, "║ [3]");
  ASSERT_TRUE(left);
  // From the first cell inside the border to the last.
  for (std::uint16_t x = static_cast<std::uint16_t>(left->x + 1);; ++x) {
    const tui::Cell& cell = *drawn.buffer.cell(x, row->y);
    if (cell.symbol() == "║") break;
    SCOPED_TRACE(x);
    EXPECT_EQ(cell.bg, kHighlightBg);
    EXPECT_EQ(cell.fg, kName) << "the key label loses its yellow";
    EXPECT_TRUE(tui::contains(cell.modifier, tui::Modifier::Bold));
  }
  // The row above is checked too, so a highlight that spills over its neighbour fails.
  EXPECT_NE(drawn.at(" [2] (empty)").bg, kHighlightBg);
}

// The loop picker has the same accent border as the swap picker, while the scene picker shows
// another colour and puts a coloured square before each name.
TEST(copy_swap_modal, copy_titles_rows_and_palette_colours) {
  const Drawn loop(100, 30, [](tui::Frame& f) { ui::copy_swap_modal::draw_copy_loop_modal(f, copy_loop(0, {1, 4})); });
  EXPECT_TRUE(loop.has("╔ Copy Loop 1 To ═"));
  EXPECT_TRUE(loop.has(" [2] (empty)"));
  EXPECT_TRUE(loop.has(" [5] (empty)"));
  EXPECT_TRUE(loop.has("[ENTER] copy  "));
  EXPECT_EQ(loop.at("╔").fg, kAccent);

  // Scene 1 is the selected row, whose highlight covers its colours.
  const Drawn scene(100, 30,
                    [](tui::Frame& f) { ui::copy_swap_modal::draw_copy_scene_modal(f, copy_scene(9, {0, 1, 2})); });
  // Scene index 9 is titled 0, the same digit rule as in the row labels.
  EXPECT_TRUE(scene.has("╔ Copy Scene 0 To ═"));
  EXPECT_EQ(scene.at("Copy Scene 0 To").fg, tui::rgb(255, 99, 71));
  EXPECT_EQ(scene.at("╔").fg, tui::rgb(255, 99, 71));
  // Column 5 of a scene row is the square and column 7 the start of the name, since the label with
  // its spaces fills columns 0 to 4.
  EXPECT_EQ(scene.at(" [2] ■ (empty)", 5).fg, tui::rgb(127, 127, 212));
  EXPECT_EQ(scene.at(" [3] ■ (empty)", 5).fg, tui::rgb(100, 149, 237));
  EXPECT_EQ(scene.at(" [3] ■ (empty)", 7).fg, kGrey);
  // Row [1] is selected, so its square takes the highlight's text colour instead of one of its
  // own.
  EXPECT_EQ(scene.at(" [1] ■ (empty)", 5).fg, kName);
}

// At 30 rows the box is 13 high, from (30 - 13) / 2 = 8 to 20. At 10 rows it is 8 high, from 1 to
// 8, and five entries fit: [6] to [0] with the last selected, [2] to [6] with the first. A
// 30-column frame leaves a box of 26, two columns free on each side.
TEST(copy_swap_modal, the_box_fits_its_rows_and_the_frame_and_scrolls_to_the_selection) {
  struct Case {
    std::string name;
    std::uint16_t width, height;
    std::size_t selected;
    std::uint16_t top, bottom;  // rows of the corners
    std::uint16_t box_width;
    std::vector<std::string> shown, hidden;
  };
  const std::vector<Case> cases = {
      {"room for all nine rows", 120, 30, 0, 8, 20, 45, {" [2] ", " [0] "}, {}},
      {"ten rows high: eight, scrolled to the last", 120, 10, 8, 1, 8, 45, {" [6] ", " [0] "}, {" [5] ", " [2] "}},
      {"ten rows high, the first selected", 120, 10, 0, 1, 8, 45, {" [2] ", " [6] "}, {" [7] ", " [0] "}},
      {"narrower than 49 columns", 30, 30, 0, 8, 20, 26, {" [2] "}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Drawn drawn = swap_drawn(swap_from(0, c.selected), {}, {}, c.width, c.height);
    EXPECT_EQ(drawn.box_rows(), std::make_pair(c.top, c.bottom)) << drawn.text();
    const auto left = ui_test::find_text(drawn.buffer, "╔");
    const auto right = ui_test::find_text(drawn.buffer, "╗");
    ASSERT_TRUE(left && right);
    // Both corners belong to the box, hence the added one.
    EXPECT_EQ(right->x - left->x + 1, c.box_width);
    // Integer division puts the odd spare column on the right: (120 - 45) / 2 = 37.
    EXPECT_EQ(left->x, (c.width - c.box_width) / 2);
    for (const std::string& text : c.shown) EXPECT_TRUE(drawn.has(text)) << text << "\n" << drawn.text();
    for (const std::string& text : c.hidden) EXPECT_FALSE(drawn.has(text)) << text << "\n" << drawn.text();
  }
}

// There are no expectations on the text, as corners and titles may not fit at these sizes. A case
// passes when all three draws return.
TEST(copy_swap_modal, tiny_frames_clip_without_touching_cells_outside) {
  for (std::uint16_t w : {1, 2, 3, 5, 20}) {
    for (std::uint16_t h : {1, 2, 3, 5, 10}) {
      SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
      // Selection 8 is the last of the nine rows, so the scroll position is worked out even where
      // hardly any row, or none, can be shown.
      swap_drawn(swap_from(9, 8), {}, {}, w, h);
      Drawn(w, h, [](tui::Frame& f) { ui::copy_swap_modal::draw_copy_loop_modal(f, copy_loop(0, {1, 2, 3}, 2)); });
      Drawn(w, h, [](tui::Frame& f) { ui::copy_swap_modal::draw_copy_scene_modal(f, copy_scene(0, {9})); });
    }
  }
}

// ---- In the whole frame ---------------------------------------------------------

std::string frame_text(app::AppState& state) {
  tui::Buffer buffer = tui::Buffer::empty({0, 0, 100, 40});
  tui::Frame frame(buffer);
  ui::draw(frame, state);
  return ui_test::screen_text(buffer);
}

// Filling a picker's state and going to its route are separate steps. The state stays filled for
// all five routes, so the route alone must decide whether the title appears.
TEST(copy_swap_modal_frame, each_picker_shows_only_on_its_route_or_under_the_confirm_dialog) {
  struct Picker {
    std::string name;
    std::function<void(app::AppUiState&)> open;
    ModalRoute own;
    std::string title;
  };
  const std::vector<Picker> pickers = {
      {"swap", [](app::AppUiState& ui) { ui.swap_modal = swap_from(0); }, ModalRoute::Swap, " Swap Channel 1 With "},
      {"copy loop", [](app::AppUiState& ui) { ui.copy_loop_modal = copy_loop(0, {1}); }, ModalRoute::CopyLoop,
       " Copy Loop 1 To "},
      {"copy scene", [](app::AppUiState& ui) { ui.copy_scene_modal = copy_scene(0, {1}); }, ModalRoute::CopyScene,
       " Copy Scene 1 To "},
  };
  for (const Picker& picker : pickers) {
    SCOPED_TRACE(picker.name);
    // A new state for each picker keeps the one opened before it from showing up under the confirm
    // dialog.
    test_support::AppStateFixture fixture;
    app::AppState& state = fixture.state();
    picker.open(state.ui);
    const std::vector<std::pair<Route, bool>> routes = {
        {Route::modal(picker.own), true},
        {Route::modal(ModalRoute::Confirm), true},
        {Route::modal(ModalRoute::Help), false},
        {Route::modal(ModalRoute::Search), false},
        {Route::Loops{0, app::SlotView::Root}, false},
    };
    for (const auto& [route, shown] : routes) {
      SCOPED_TRACE(route.path());
      // Replacing the route leaves the picker's state as it was, so a hidden picker is hidden by
      // the route and not by having been closed.
      state.location.replace(route);
      const std::string text = frame_text(state);
      EXPECT_EQ(text.find(picker.title) != std::string::npos, shown) << text;
    }
  }
}

}  // namespace
