// The footer's loops and scenes rows as the state sets them: the transport
// label follows the playing slots, the scenes row's SPACE label the selected
// scene and the active one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/app_state_fixture.hpp"
#include "ui/footer.hpp"

namespace {

using scenes::SceneRunState;

// Takes the state through footer_inputs and pairs_for, so both the reading of the state and the
// choice of hints are checked. A row without a SPACE hint gives an empty string, which matches
// none of the expected labels.
std::string space_label(const app::AppState& state) {
  for (const ui::modal::KeyHint& hint : ui::footer::pairs_for(ui::footer::footer_inputs(state))) {
    if (hint.key == "SPACE") return std::string(hint.label);
  }
  return "";
}

TEST(ui_footer_loop_rows, the_space_label_follows_loops_and_scenes) {
  struct Case {
    std::string name;
    bool loop_playing;
    std::optional<std::size_t> active;
    SceneRunState selected;
    app::Route route;
    std::string label;
  };
  const app::Route loops{app::Route::Loops{0, app::SlotView::Root}};
  const app::Route editor{app::Route::Loops{0, app::SlotView::Editor}};
  const app::Route scenes_root{app::Route::Scenes{1, app::SlotView::Root}};
  const std::vector<Case> cases = {
      {"loops, nothing playing", false, std::nullopt, SceneRunState::Empty{}, loops, "play"},
      {"loops, a slot playing", true, std::nullopt, SceneRunState::Empty{}, loops, "stop"},
      {"the editor, a slot playing", true, std::nullopt, SceneRunState::Empty{}, editor, "stop"},
      {"a cued scene", true, std::nullopt, SceneRunState::Cued{}, scenes_root, "stop now"},
      {"the active scene cued", true, 1, SceneRunState::Cued{}, scenes_root, "stop now"},
      {"the active scene playing", true, 1, SceneRunState::Playing{}, scenes_root, "cue"},
      {"another scene active", true, 4, SceneRunState::Stopped{}, scenes_root, "play scene"},
      {"no scene active", false, std::nullopt, SceneRunState::Stopped{}, scenes_root, "play scene"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new fixture for each case keeps a playing slot or a cued scene from reaching the next one.
    test_support::AppStateFixture fixture;
    app::AppState& state = fixture.state();
    if (c.loop_playing) {
      // Slot 3 plays while the loops routes point at slot 0, so "stop" must come from any playing
      // slot and not from the selected one.
      state.services.loops.slots()[3].state =
          loops::LoopState::Playing{0, state.now(), loops::share_events({}), 100, false};
    }
    // Scene 1 is selected in each case, so an active scene of 1 means the selected one and 4 means
    // another. Only the first of these turns a playing scene's label into "cue".
    state.ui.selected_scene = 1;
    state.services.scenes.active_scene = c.active;
    state.services.scenes.scenes[1].state = c.selected;
    state.location.replace(c.route);
    EXPECT_EQ(space_label(state), c.label);
  }
}

}  // namespace
