// The loop view: title, playhead, footer and the states' pictures.
#include "ui/loop_visualizer/loop_events.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/app_state_fixture.hpp"
#include "support/visualizer_fixtures.hpp"
#include "ui/support/screen.hpp"

namespace {

using loops::LoopEvent;
using loops::LoopState;

// Checks the loop view by putting loop slot 0 into a chosen state, drawing it into a memory buffer
// and comparing text and single cells. States come from a named pane fixture or are written
// straight into the slot, with hit building their events, so nothing is played or recorded. The
// editor test also sets the selection fields between draws. Positions are sample counts, which the
// view turns into seconds in the title and columns in the grid.
LoopEvent hit(std::uint8_t pad, std::uint64_t at, std::optional<std::uint8_t> chop = std::nullopt) {
  return LoopEvent{pad, at, 127, chop, std::nullopt};
}

// Each call starts from an empty buffer, so nothing from an earlier state can satisfy a later
// check.
tui::Buffer draw(const app::AppState& state, std::uint16_t width, std::uint16_t height) {
  tui::Buffer buffer = tui::Buffer::empty(tui::Rect{0, 0, width, height});
  ui::loop_visualizer::draw_loop_events(buffer, buffer.area(), state);
  return buffer;
}

TEST(UiLoopView, PlayingLoopHalfwayThrough) {
  test_support::AppStateFixture fixture;
  app::AppState& state = fixture.state();
  ASSERT_TRUE(test_support::find_pane_fixture("loop-playing"));
  test_support::find_pane_fixture("loop-playing")->apply(state);
  const tui::Buffer buffer = draw(state, 80, 20);
  EXPECT_TRUE(ui_test::row_text(buffer, 0).starts_with("╭ Loop 1 │ PLAY │ 2.0s ─")) << ui_test::row_text(buffer, 0);
  // Inner rows: grid 1..14, bar 15, ruler 16, footer 17..18.
  const auto marker = ui_test::find_text(buffer, "▼");
  ASSERT_TRUE(marker.has_value());
  EXPECT_EQ(marker->y, 15);
  // The 80 columns leave 78 inside the border, and the last grid column is 78 - 3 = 75. Half of
  // that is 37.5, rounded to 38, so the marker stands at x = 41.
  EXPECT_EQ(marker->x, 1 + 2 + 38);  // min(75, nearest(0.5 × 75)) after the two spaces
  EXPECT_TRUE(ui_test::row_text(buffer, 16).starts_with("│  0s"));
  EXPECT_TRUE(ui_test::row_text(buffer, 17).starts_with("│ PLAY "));
  EXPECT_EQ(buffer.cell(2, 17)->bg, tui::rgb(0, 255, 0));
}

TEST(UiLoopView, StatesAndLengths) {
  struct Case {
    std::string name;
    LoopState state;
    bool muted;
    std::string title;
  };
  const auto events = loops::share_events({hit(0, 0)});
  // 44100 samples make 1.0s. A mute replaces the state's word in the title, but the mark after it
  // still tells a cued loop (◆) from a playing one (▶).
  const std::vector<Case> cases{
      {"empty", LoopState{}, false, " Loop 1 │ EMPTY │ 0.0s "},
      {"armed", LoopState::Armed{}, false, " Loop 1 │ ARMED │ 0.0s "},
      {"stopped", LoopState::Stopped{.events = events, .length = 44100}, false, " Loop 1 │ STOP │ 1.0s "},
      {"cued with a start", LoopState::Cued{.length = 44100, .events = events, .start_at = loops::Instant{}}, false,
       " Loop 1 │ PLAY+ │ 1.0s "},
      {"cued muted", LoopState::Cued{.length = 44100, .events = events, .start_at = std::nullopt}, true, " Loop 1 │ MUTE◆ │ 1.0s "},
      {"playing muted", LoopState::Playing{.start_position = std::nullopt, .started_at = {}, .events = events, .length = 44100}, true, " Loop 1 │ MUTE▶ │ 1.0s "},
      {"length 0", LoopState::Stopped{.events = events, .length = 0}, false, " Loop 1 │ STOP │ 0.0s "},
  };
  for (const Case& c : cases) {
    test_support::AppStateFixture fixture;
    app::AppState& state = fixture.state();
    // Slot 0 is the loop titled "Loop 1". A new fixture for each case keeps one case's mute flag
    // out of the next.
    state.services.loops.slots()[0].state = c.state;
    state.services.loops.slots()[0].muted = c.muted;
    const tui::Buffer buffer = draw(state, 60, 20);
    EXPECT_TRUE(ui_test::has_text(buffer, c.title)) << c.name << "\n" << ui_test::screen_text(buffer);
  }
}

TEST(UiLoopView, RecordingLengthIsTheTimeSinceItBegan) {
  test_support::AppStateFixture fixture;
  app::AppState& state = fixture.state();
  // The only hit sits at position 0, so 1.5s can come only from the clock difference, not from the
  // take.
  state.services.loops.slots()[0].state =
      LoopState::Recording{.take = {hit(3, 0)}, .started_at = state.now() - std::chrono::milliseconds(1500)};
  EXPECT_TRUE(ui_test::has_text(draw(state, 60, 20), " Loop 1 │ REC │ 1.5s "));
  state.services.loops.slots()[0].state = LoopState::Recording{.take = {}, .started_at = state.now()};
  EXPECT_TRUE(ui_test::has_text(draw(state, 60, 20), " Loop 1 │ REC │ 0.0s "));
}

TEST(UiLoopView, EventsBeyondTheLengthLandInTheLastColumn) {
  test_support::AppStateFixture fixture;
  app::AppState& state = fixture.state();
  state.services.loops.slots()[0].state =
      LoopState::Stopped{.events = loops::share_events({hit(0, 44100 / 2), hit(1, 10 * 44100), hit(12, 0, 3)}),
                         .length = 44100};
  // 45 wide: the grid is 43 wide (c = 40), rows one per pad.
  const tui::Buffer buffer = draw(state, 45, 20);
  // Pad 0 is in row 1, and 22050 / 44100 of 40 columns is column 20. The next hit, at ten times
  // the length, would land in column 400 and is held at 40.
  EXPECT_EQ(buffer.cell(1 + 2 + 20, 1)->symbol(), "●");
  EXPECT_EQ(buffer.cell(1 + 2 + 40, 2)->symbol(), "●");
  EXPECT_EQ(buffer.cell(1 + 2 + 0, 10)->symbol(), "3");  // a pad above 9 counts as 9, with its chop
}

TEST(UiLoopView, EditorFooterAndSelection) {
  test_support::AppStateFixture fixture;
  app::AppState& state = fixture.state();
  state.services.loops.slots()[0].state =
      LoopState::Stopped{.events = loops::share_events({hit(2, 0), hit(2, 22050)}), .length = 44100};
  state.ui.sequence_editor.open = true;
  tui::Buffer buffer = draw(state, 100, 20);
  EXPECT_EQ(buffer.cell(0, 0)->symbol(), "╔");
  EXPECT_TRUE(ui_test::has_text(buffer, " STOP  ALL TRACKS "));
  EXPECT_TRUE(ui_test::has_text(buffer, " [←→] loop  │  [q] QUANTIZE LOOP  │  [DEL] CLEAR ALL"));
  state.ui.sequence_editor.selected_track = 2;
  // The index counts within the selected track: 1 is the hit at 22050. Pad 2 is drawn in row 1 + 2
  // = 3, which the selection mark must share.
  state.ui.sequence_editor.selected_event = 1;
  buffer = draw(state, 100, 20);
  EXPECT_TRUE(ui_test::has_text(buffer, " [q] QUANTIZE  │  [ENTER] MOVE"));
  const auto selected = ui_test::find_text(buffer, "[●]");
  ASSERT_TRUE(selected.has_value());
  EXPECT_EQ(selected->y, 3);
  // Moving an event changes both its mark and the footer's keys, while track and event stay
  // selected.
  state.ui.sequence_editor.repositioning = true;
  buffer = draw(state, 100, 20);
  EXPECT_TRUE(ui_test::has_text(buffer, "[◆]"));
  EXPECT_TRUE(ui_test::has_text(buffer, " [←→] MOVE  [⇧←→] FINE  │  [ENTER] done  [ESC] done "));
}

TEST(UiLoopView, EverySizeDraws) {
  test_support::AppStateFixture fixture;
  app::AppState& state = fixture.state();
  test_support::find_pane_fixture("loop-playing")->apply(state);
  for (std::uint16_t w : {1, 2, 3, 4, 10, 12, 20}) {
    for (std::uint16_t h : {1, 2, 3, 5, 6, 14}) {
      // There are no expectations here: the test passes if every call returns. The first call
      // gives an area larger than the buffer, so drawing has to clip to the buffer; the second
      // gives sizes too small for the border, grid and footer together.
      tui::Buffer buffer = tui::Buffer::empty(tui::Rect{0, 0, w, h});
      ui::loop_visualizer::draw_loop_events(buffer, tui::Rect{0, 0, 80, 20}, state);
      ui::loop_visualizer::draw_loop_events(buffer, buffer.area(), state);
    }
  }
}

}  // namespace
