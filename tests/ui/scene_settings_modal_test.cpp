// The scene-settings dialog drawn into a memory buffer from a fixture state:
// title, loop rows with their states, the repeats and after rows with their
// numbering, the focused row's hints, and clipping at every frame size.
#include "ui/scene_settings_modal.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/app_state_fixture.hpp"
#include "tui/buffer.hpp"
#include "tui/frame.hpp"
#include "ui/support/screen.hpp"

namespace {

using loops::LoopState;

class ui_scene_settings_modal : public ::testing::Test {
 protected:
  // The dialog's edit state must exist before a draw; tests later change its row through the same
  // optional.
  ui_scene_settings_modal() { state().ui.scene_edit = app::SceneEditState{0, 0}; }
  app::AppState& state() { return fixture.state(); }
  // Keeps the drawn buffer in the fixture so that at() can look up cells of the latest draw after
  // the text was checked.
  std::string draw(std::uint16_t w = 80, std::uint16_t h = 30) {
    buffer = tui::Buffer::empty({0, 0, w, h});
    tui::Frame frame(buffer);
    ui::scene_settings_modal::draw_scene_settings_modal(frame, state());
    return ui_test::screen_text(buffer);
  }
  // Returns the first cell of the found text. If it is absent, the failure is recorded and cell 0,
  // 0 is returned instead of reading an empty result. The reference points into the buffer, so use
  // it before the next draw.
  const tui::Cell& at(std::string_view needle) {
    const auto cell = ui_test::find_text(buffer, needle);
    EXPECT_TRUE(cell) << needle;
    return *buffer.cell(cell ? cell->x : 0, cell ? cell->y : 0);
  }
  test_support::AppStateFixture fixture;
  // Starts with one cell so that the fallback in at() has something to return even before a draw.
  tui::Buffer buffer = tui::Buffer::empty({0, 0, 1, 1});
};

TEST_F(ui_scene_settings_modal, rows_show_membership_states_and_the_hints_fit) {
  auto& slots = state().services.loops.slots();
  slots[0].state = LoopState::Stopped{loops::share_events({}), 100};
  slots[1].state = LoopState::Cued{100, loops::share_events({}), std::chrono::steady_clock::now()};
  slots[2].state = LoopState::OverdubRecording{};
  slots[3].state = LoopState::ArmedOverdub{};
  // Only slot 0 belongs to the scene, so one row has an X although the other slots are in use:
  // membership and loop state are independent.
  state().services.scenes.scenes[0].loop_mask[0] = true;
  const std::string text = draw();
  EXPECT_NE(text.find("╔ Scene 1  ═"), std::string::npos);  // an unnamed scene: two blanks
  EXPECT_NE(text.find("║ [X] 1 Loop 1 (STOP)"), std::string::npos);
  EXPECT_NE(text.find("║ [ ] 2 Loop 2 (CUED)"), std::string::npos);
  EXPECT_NE(text.find("║ [ ] 3 Loop 3 (OVR)"), std::string::npos);
  EXPECT_NE(text.find("║ [ ] 4 Loop 4 (OVR+)"), std::string::npos);
  EXPECT_NE(text.find("║ [ ] 0 Loop 0 (---)"), std::string::npos);
  EXPECT_NE(text.find("║ Repeats: 1x (←/→ to adjust)"), std::string::npos);
  EXPECT_NE(text.find("║ After:   Play Next Scene (→ Scene 2)"), std::string::npos);
  // The key hints show in the full-size box.
  EXPECT_NE(text.find("[SPACE] toggle  [1-0] quick toggle  [←/→] switch scene  [ESC] back"), std::string::npos);
  EXPECT_EQ(at("[X]").fg, tui::rgb(0, 255, 0));
  EXPECT_EQ(at("[X]").bg, tui::rgb(40, 50, 70));  // row 0 is focused
  // The cued loop is on row 1, so its state colour appears on the normal background, not on the
  // focus highlight.
  EXPECT_EQ(at("(CUED)").fg, tui::rgb(255, 0, 255));
  EXPECT_EQ(at("(CUED)").bg, tui::rgb(8, 10, 18));
}

TEST_F(ui_scene_settings_modal, the_after_row_numbers_scenes_by_index_and_the_title_by_label) {
  struct Case {
    std::size_t scene;
    scenes::SceneAfterBehavior after;
    std::uint8_t repeats;
    std::size_t row;
    std::vector<std::string> expected;
  };
  using scenes::SceneAfterBehavior;
  // Rows 0 to 9 are the loops, 10 is the repeats row and 11 the after row, and the hints change
  // with it. Scene index 9 is titled "Scene 0", and its next scene wraps to index 0, written as
  // "Scene 1". Repeats of 0 and 200 must be shown as stored.
  const std::vector<Case> cases = {
      {9, SceneAfterBehavior::PlayNextScene, 1, 11,
       {"╔ Scene 0  ", "After:   Play Next Scene (→ Scene 1)", "[SPACE] toggle  [←/→] toggle  [↑/↓] navigate  [ESC] back"}},
      {2, SceneAfterBehavior::PlayNextScene, 0, 10,
       {"╔ Scene 3  ", "After:   Play Next Scene (→ Scene 4)", "Repeats: 0x", "[←/→] adjust  [↑/↓] navigate  [ESC] back"}},
      {8, SceneAfterBehavior::Stop, 200, 0, {"╔ Scene 9  ", "After:   Stop (silence)", "Repeats: 200x"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scene);
    // All cases share one fixture, so each sets every field its expected text depends on.
    state().ui.selected_scene = c.scene;
    state().ui.scene_edit->row = c.row;
    state().services.scenes.scenes[c.scene].after_behavior = c.after;
    state().services.scenes.scenes[c.scene].repeats = c.repeats;
    const std::string text = draw();
    for (const std::string& part : c.expected) EXPECT_NE(text.find(part), std::string::npos) << part;
  }
}

TEST_F(ui_scene_settings_modal, a_scene_name_reaches_the_title_without_control_characters) {
  // The escape and the newline are dropped, while the printable "[2J" stays as harmless-looking
  // text.
  state().services.scenes.scenes[0].name = "Verse\x1b[2J\n";
  const std::string text = draw();
  EXPECT_NE(text.find("╔ Scene 1 Verse[2J ═"), std::string::npos) << text;
  EXPECT_EQ(text.find('\x1b'), std::string::npos);
}

TEST_F(ui_scene_settings_modal, every_frame_size_clips) {
  // Focuses the last row, which lies below the bottom edge of the short frames.
  state().ui.scene_edit->row = 11;
  for (std::uint16_t w : {0, 1, 3, 5, 20, 74, 200}) {
    for (std::uint16_t h : {0, 1, 3, 4, 5, 14, 22, 60}) {
      SCOPED_TRACE(::testing::Message() << w << "x" << h);
      draw(w, h);
      // The row count must equal the height even for a width or height of 0; otherwise the point
      // is that drawing finishes at each size.
      EXPECT_EQ(tui::text_rows(buffer).size(), h);
    }
  }
}

}  // namespace
