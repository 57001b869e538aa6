// The quantize and scene-settings dialogs in the whole frame: drawn while
// their own route or the confirm dialog is current, and not over a dialog
// opened on top of them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/app_state_fixture.hpp"
#include "tui/buffer.hpp"
#include "tui/frame.hpp"
#include "ui/draw.hpp"
#include "ui/support/screen.hpp"

namespace {

using app::ModalRoute;
using app::Route;

std::string frame_text(app::AppState& state) {
  tui::Buffer buffer = tui::Buffer::empty({0, 0, 100, 40});
  tui::Frame frame(buffer);
  ui::draw(frame, state);
  return ui_test::screen_text(buffer);
}

TEST(ui_loop_dialogs_frame, each_dialog_shows_only_on_its_route_or_under_the_confirm_dialog) {
  struct Case {
    std::string name;
    Route route;
    bool quantize_shown;
    bool scene_shown;
  };
  const std::vector<Case> cases = {
      {"the quantize route", Route::modal(ModalRoute::Quantize), true, false},
      {"the scene editor route", Route::Scenes{0, app::SlotView::Editor}, false, true},
      {"the confirm dialog", Route::modal(ModalRoute::Confirm), true, true},
      {"a settings dialog opened over them", Route::modal(ModalRoute::Settings), false, false},
      {"the loops row", Route::Loops{0, app::SlotView::Root}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // One dialog's state at a time, as the program has them.
    test_support::AppStateFixture quantize;
    quantize.state().ui.quantize_modal = app::QuantizeModalState{};
    quantize.state().location.replace(c.route);
    EXPECT_EQ(frame_text(quantize.state()).find(" Quantize Loop 1 ") != std::string::npos, c.quantize_shown);
    test_support::AppStateFixture scene;
    scene.state().ui.scene_edit = app::SceneEditState{};
    scene.state().location.replace(c.route);
    EXPECT_EQ(frame_text(scene.state()).find("After Repeats") != std::string::npos, c.scene_shown);
  }
}

}  // namespace
