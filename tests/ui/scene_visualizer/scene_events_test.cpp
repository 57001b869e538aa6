// The scene view: its titles, the combined timeline and the empty pictures.
#include "ui/scene_visualizer/scene_events.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/app_state_fixture.hpp"
#include "support/visualizer_fixtures.hpp"
#include "ui/support/screen.hpp"

namespace {

using loops::LoopEvent;
using loops::LoopState;
using scenes::SceneAfterBehavior;

// Positions are in audio frames; with 44100 frames to a second, a hit at 44100 comes one second
// into its loop.
LoopEvent hit(std::uint8_t pad, std::uint64_t at) { return LoopEvent{pad, at, 127, std::nullopt, std::nullopt}; }

tui::Buffer draw(const app::AppState& state, std::uint16_t width = 80, std::uint16_t height = 20) {
  tui::Buffer buffer = tui::Buffer::empty(tui::Rect{0, 0, width, height});
  ui::scene_visualizer::draw_scene_events(buffer, buffer.area(), state);
  return buffer;
}

// The time left is the rest of the running cycle plus the whole cycles still to come. The pane
// fixture leaves 1.5 s of a 2 s cycle; with 4 repeats and 1 completed, two more cycles follow, so
// 1.5 + 2 * 2 = 5.5 s. Without a usable cycle length the title falls back to a count, completed +
// 1 of repeats, here (2/4).
TEST(UiSceneView, CountdownTitles) {
  struct Case {
    std::string name;
    SceneAfterBehavior after;
    std::uint8_t repeats;
    std::uint64_t completed;
    bool timing_playing;
    std::uint64_t cycle_frames;
    bool next_empty;
    std::string title;
  };
  // Two cases guard the subtraction of completed from repeats: 0 repeats, and 9 completed out of
  // 2. Both must leave no further cycles, so only the 1.5 s remains, instead of wrapping round to
  // a huge number.
  const std::vector<Case> cases{
      {"to the next scene", SceneAfterBehavior::PlayNextScene, 4, 1, true, 88200, false, " Scene 3 → 4 in 5.5s "},
      {"stop after the repeats", SceneAfterBehavior::Stop, 4, 1, true, 88200, false, " Scene 3 stops in 5.5s "},
      {"stops when the next scene is empty", SceneAfterBehavior::PlayNextScene, 4, 1, true, 88200, true,
       " Scene 3 stops in 5.5s "},
      {"counted while the timing slot is stopped", SceneAfterBehavior::Stop, 4, 1, false, 88200, false,
       " Scene 3 stops (2/4) "},
      {"counted, going on", SceneAfterBehavior::PlayNextScene, 4, 1, false, 88200, false, " Scene 3 → 4 (2/4) "},
      {"repeats 0: only the rest of the cycle", SceneAfterBehavior::PlayNextScene, 0, 0, true, 88200, false,
       " Scene 3 → 4 in 1.5s "},
      {"more completed than repeats", SceneAfterBehavior::PlayNextScene, 2, 9, true, 88200, false,
       " Scene 3 → 4 in 1.5s "},
      // A timing loop of length 0 has no cycle: counted instead of "nan".
      {"zero-length cycle", SceneAfterBehavior::PlayNextScene, 4, 1, true, 0, false, " Scene 3 → 4 (2/4) "},
  };
  for (const Case& c : cases) {
    // A new fixture for each case, because the changes below would otherwise carry over to the
    // next one. The pane fixture is applied first, since it fills in the state that the case then
    // overrides.
    test_support::AppStateFixture fixture;
    app::AppState& state = fixture.state();
    test_support::find_pane_fixture("scene-countdown")->apply(state);
    scenes::SceneManager& manager = state.services.scenes;
    manager.scenes[2].after_behavior = c.after;
    manager.scenes[2].repeats = c.repeats;
    manager.cycles_played = c.completed;
    // An empty mask leaves the next scene with nothing to play, so the title must announce a stop
    // even though the behaviour is to go on.
    if (c.next_empty) manager.scenes[3].loop_mask = {};
    auto& slot = state.services.loops.slots()[0].state;
    if (!c.timing_playing) {
      // The new state is built in full from the old one's events before it replaces it, so reading
      // the slot inside its own assignment is fine.
      slot = LoopState::Stopped{.events = slot.get<LoopState::Playing>()->events, .length = 88200};
    } else {
      slot.get<LoopState::Playing>()->length = c.cycle_frames;
    }
    EXPECT_EQ(ui::scene_visualizer::scene_title(state), c.title) << c.name;
  }
}

TEST(UiSceneView, FixturesDrawTheirTitles) {
  // Draws the unmodified fixtures, checking that the computed title really ends up in the top
  // border, right after the corner.
  for (const auto& [name, title] : std::vector<std::pair<std::string, std::string>>{
           {"scene-countdown", "╭ Scene 3 → 4 in 5.5s "}, {"scene-countdown-stop", "╭ Scene 3 stops in 5.5s "}}) {
    test_support::AppStateFixture fixture;
    test_support::find_pane_fixture(name)->apply(fixture.state());
    EXPECT_TRUE(ui_test::row_text(draw(fixture.state()), 0).starts_with(title)) << name;
  }
}

TEST(UiSceneView, NameAndCuedTitles) {
  test_support::AppStateFixture fixture;
  app::AppState& state = fixture.state();
  scenes::SceneManager& manager = state.services.scenes;
  state.ui.selected_scene = 9;
  EXPECT_EQ(ui::scene_visualizer::scene_title(state), " Scene 0 ");
  manager.scenes[9].name = "Drop";
  EXPECT_EQ(ui::scene_visualizer::scene_title(state), " Scene 0 - Drop ");
  // A cue on the selected scene replaces the name with a countdown.
  manager.scenes[9].state = scenes::SceneRunState::Cued{state.now() + std::chrono::milliseconds(2500)};
  EXPECT_EQ(ui::scene_visualizer::scene_title(state), " Scene 0 stops in 2.5s ");
  // Scene 4's earlier cue takes over the title. Once its time has passed it must be ignored, so
  // the title returns to the 2.5 s cue that is still ahead.
  manager.scenes[4].state = scenes::SceneRunState::Cued{state.now() + std::chrono::seconds(1)};
  EXPECT_EQ(ui::scene_visualizer::scene_title(state), " Scene 0 → 5 in 1.0s ");
  manager.scenes[4].state = scenes::SceneRunState::Cued{state.now() - std::chrono::seconds(1)};  // passed
  EXPECT_EQ(ui::scene_visualizer::scene_title(state), " Scene 0 stops in 2.5s ");
  // The next scene of scene 9 is scene 0.
  manager.scenes[9].state = scenes::SceneRunState::Playing{};
  // Both masks matter: loop 0 gives scene 9 its timing, and loop 1 keeps scene 0 from counting as
  // empty, which would turn the title into "stops". The loop starts now and lasts 44100 frames,
  // hence 1.0 s.
  manager.scenes[9].loop_mask[0] = true;
  manager.scenes[0].loop_mask[1] = true;
  manager.active_scene = 9;
  manager.reference_loop = 0;
  state.services.loops.slots()[0].state =
      LoopState::Playing{.start_position = std::nullopt, .started_at = state.now(), .events = loops::share_events({hit(0, 0)}), .length = 44100};
  EXPECT_EQ(ui::scene_visualizer::scene_title(state), " Scene 0 → 1 in 1.0s ");
}

TEST(UiSceneView, EmptyPictures) {
  test_support::AppStateFixture fixture;
  app::AppState& state = fixture.state();
  // No loop is in the scene yet, so the view invites editing. Once loops are members but hold no
  // events, the text must change.
  EXPECT_TRUE(ui_test::has_text(draw(state), "Press [ENTER] to edit Scene"));
  state.services.scenes.scenes[0].loop_mask[3] = true;  // an empty slot
  state.services.loops.slots()[4].state = LoopState::Stopped{.events = loops::share_events({}), .length = 44100};
  state.services.scenes.scenes[0].loop_mask[4] = true;  // a slot without events
  EXPECT_TRUE(ui_test::has_text(draw(state), "No recorded content in scene loops"));
}

TEST(UiSceneView, CombinedTimelineRepeatsShorterLoops) {
  test_support::AppStateFixture fixture;
  app::AppState& state = fixture.state();
  // Stopped loops are enough: the timeline shows recorded content whether or not it plays.
  state.services.loops.slots()[0].state =
      LoopState::Stopped{.events = loops::share_events({hit(0, 0)}), .length = 2 * 44100};
  state.services.loops.slots()[1].state =
      LoopState::Stopped{.events = loops::share_events({hit(1, 44100)}), .length = 4 * 44100};
  state.services.scenes.scenes[0].loop_mask[0] = true;
  state.services.scenes.scenes[0].loop_mask[1] = true;
  // 43 wide inside: c = 40; T = 4 s.
  const tui::Buffer buffer = draw(state, 45, 20);
  // 40 columns for 4 s makes 10 columns a second, starting at column 3. The 2 s loop has its hit
  // at 0 and again at 2 s, column 20; the 4 s loop's hit at 1 s lands on column 10, one row lower.
  EXPECT_EQ(buffer.cell(3 + 0, 1)->symbol(), "●");
  EXPECT_EQ(buffer.cell(3 + 20, 1)->symbol(), "●");  // the 2 s loop's second pass
  EXPECT_EQ(buffer.cell(3 + 10, 2)->symbol(), "●");
  EXPECT_TRUE(ui_test::has_text(buffer, "4.0s"));
  EXPECT_TRUE(ui_test::has_text(buffer, " [←→] scene  [ENTER] edit  [SPACE]"));
  for (std::uint16_t w : {1, 2, 3, 4, 5}) {
    for (std::uint16_t h : {1, 2, 3, 4, 5, 6}) draw(state, w, h);
  }
  // Nothing lands outside the view's area, whatever its height.
  for (const bool empty_scene : {false, true}) {
    if (empty_scene) state.services.scenes.scenes[0].loop_mask = {};
    for (std::uint16_t h : {1, 2, 3}) {
      tui::Buffer buffer = tui::Buffer::empty(tui::Rect{0, 0, 30, 10});
      // Placed away from the buffer's edges, so a stray write on any side would hit a blank cell
      // and be seen.
      const tui::Rect area{2, 2, 20, h};
      ui::scene_visualizer::draw_scene_events(buffer, area, state);
      for (std::uint16_t y = 0; y < 10; ++y) {
        for (std::uint16_t x = 0; x < 30; ++x) {
          if (!area.contains(x, y)) {
            ASSERT_EQ(buffer.cell(x, y)->symbol(), " ") << x << "," << y << " height " << h;
          }
        }
      }
    }
  }
}

}  // namespace
