// The scenes layer's keys through the route dispatch: the root route and the
// scene editor with and without its rows, on the fixture state with the real
// loop and scene managers and a temporary home for the onboarding save.
#include "app/handlers/scenes.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include "app/handlers/dispatch.hpp"
#include "app/transport_fixture.hpp"
#include "fs/faulty_file_system.hpp"
#include "logging/capture.hpp"
#include "settings/config.hpp"

namespace {

using app::Route;
using app::SlotView;
using loops_test::hit;
using scenes::SceneAfterBehavior;
using scenes::SceneRunState;
using term::KeyCode;
using term::KeyCodeKind;
using term::KeyModifiers;
using Kind = app::handlers::KeyDisposition::Kind;

// Events made by these two helpers set the code and the modifiers only and leave the event kind at
// its default.
term::KeyEvent chr(char32_t c, KeyModifiers m = KeyModifiers::None) { return {KeyCode::character(c), m}; }
term::KeyEvent code(KeyCodeKind kind) { return {KeyCode::of(kind)}; }

// Sends a key to whatever route the state is on and reads back the route, the status and the scene
// data. Each key starts from reset(), which takes the place of building a new fixture per case.
class handlers_scenes : public transport_test::TransportFixture {
 protected:
  // On a scenes route the handler is called directly, because that is the way to hand it a file
  // system that can fail. On other routes the key goes through the dispatcher and `files` is not
  // used.
  Kind press(const term::KeyEvent& key, const fs::FileSystem& files = fs::os_file_system()) {
    // A copy, not a reference: `scenes` points into it, and the handler may change the location
    // while it runs.
    const Route route = state().location.current();
    if (const auto* scenes = route.get_if<Route::Scenes>()) {
      return app::handlers::scenes::handle_scenes(*scenes, key, state(), files).kind();
    }
    return app::handlers::dispatch_route(state(), route, key).kind();
  }
  std::string route() { return state().location.current().path(); }
  scenes::SceneSlot& scene(std::size_t i) { return scene_manager().scenes[i]; }
  // Puts scenes, ui state and location back to their defaults; the settings live in the ui state,
  // so the onboarding flags start over too. Loop slots are left alone, and a test that fills them
  // must clear them itself.
  void reset(SlotView view, bool editing, std::size_t row = 0) {
    scene_manager() = scenes::SceneManager{};
    state().ui = app::AppUiState{};
    state().location = app::Location{};
    state().location.replace(Route::Scenes{0, SlotView::Root});
    // The editor is navigated to from the root route, not put in its place, so that Esc has a
    // route to go back to.
    if (view == SlotView::Editor) state().location.navigate(Route::Scenes{0, SlotView::Editor});
    // The rows depend on scene_edit, not on the route: the editor view without it is the starting
    // point of the cases named "without rows".
    if (editing) state().ui.scene_edit = app::SceneEditState{row, 0};
  }
};

// One key press with its starting state and expected result. A status of "" demands an empty
// status line, while nullopt would leave the status unchecked. `setup` may be empty and is tested
// before the call; `check` defaults to a function that does nothing, so it can be called untested.
struct SceneCase {
  std::string name;
  SlotView view;
  bool editing;
  std::size_t row;
  std::function<void()> setup;
  term::KeyEvent key;
  Kind kind;
  std::string route;
  std::optional<std::string> status;
  std::function<void()> check = [] {};
};

TEST_F(handlers_scenes, key_table) {
  // Gives scene 1 its first loop and fills that loop's slot. The mask and the run state are set by
  // hand, so they must be kept in step: a scene with a loop in its mask is Stopped here, not
  // Empty.
  auto with_loop = [&t = *this]() {
    t.scene(0).loop_mask[0] = true;
    t.scene(0).state = SceneRunState::Stopped{};
    t.stopped(0, 44'100, {hit(0, 0)});
  };
  // Routes and rows hold indices from 0, while keys and messages count from 1: digit 4 means index
  // 3 and reads "scene 4", and digit 0 means index 9. The editor has rows 0 to 11, of which 0 to 9
  // are loops, 10 is the repeat count and 11 the after row. So Left from scene index 0 lands on 9,
  // and Up from row 0 on 11.
  const std::vector<SceneCase> cases = {
      // Root route.
      {"Delete asks to clear the scene", SlotView::Root, false, 0, {}, code(KeyCodeKind::Delete), Kind::Consumed,
       "/confirm", "", [&t = *this]() { EXPECT_EQ(t.state().ui.confirm_modal->message, "Clear scene 1?"); }},
      {"Enter opens the editor on row 0", SlotView::Root, false, 0, {}, code(KeyCodeKind::Enter), Kind::Consumed,
       "/scenes/0/editor", "", [&t = *this]() { EXPECT_EQ(t.state().ui.scene_edit->row, 0u); }},
      {"Up goes to the selected loop", SlotView::Root, false, 0, [&t = *this]() { t.state().ui.selected_loop = 6; },
       code(KeyCodeKind::Up), Kind::Consumed, "/loops/6", ""},
      {"Down goes to the pads", SlotView::Root, false, 0, {}, code(KeyCodeKind::Down), Kind::Consumed, "/pads/0", ""},
      {"Left wraps to scene 9", SlotView::Root, false, 0, {}, code(KeyCodeKind::Left), Kind::Consumed, "/scenes/9", ""},
      {"Esc does nothing", SlotView::Root, false, 0, {}, code(KeyCodeKind::Esc), Kind::Consumed, "/scenes/0", ""},
      {"a digit selects and launches", SlotView::Root, false, 0, [&t = *this]() {
         // Scene 4 needs a loop for the launch to start something; without one the status would
         // read "empty", as it does for scene 2 in the next case.
         t.scene(3).loop_mask[0] = true;
         t.scene(3).state = SceneRunState::Stopped{};
         t.stopped(0, 44'100, {hit(0, 0)});
       }, chr('4'), Kind::Consumed, "/scenes/3", "scene 4: playing (1↑ 0↓)",
       [&t = *this]() { EXPECT_EQ(t.scene_manager().active_scene, 3u); }},
      {"a digit with Shift is a digit", SlotView::Root, false, 0, {}, chr('2', KeyModifiers::Shift), Kind::Consumed,
       "/scenes/1", "scene 2: empty"},
      {"a shifted symbol is not consumed", SlotView::Root, false, 0, {}, chr('@'), Kind::NotConsumed, "/scenes/0", ""},
      {"Space cues the selected scene", SlotView::Root, false, 0, {}, chr(' '), Kind::Consumed, "/scenes/0",
       "scene 1: empty"},
      {"c opens the copy picker", SlotView::Root, false, 0, with_loop, chr('c'), Kind::Consumed, "/copy-scene", ""},
      // Editor with its rows.
      {"Up from row 0 wraps to the after row", SlotView::Editor, true, 0, {}, code(KeyCodeKind::Up), Kind::Consumed,
       "/scenes/0/editor", "", [&t = *this]() { EXPECT_EQ(t.state().ui.scene_edit->row, 11u); }},
      {"Down from row 11 wraps to 0", SlotView::Editor, true, 11, {}, code(KeyCodeKind::Down), Kind::Consumed,
       "/scenes/0/editor", "", [&t = *this]() { EXPECT_EQ(t.state().ui.scene_edit->row, 0u); }},
      {"Right on a loop row switches scene", SlotView::Editor, true, 3, {}, code(KeyCodeKind::Right), Kind::Consumed,
       "/scenes/1/editor", "", [&t = *this]() { EXPECT_EQ(t.state().ui.selected_scene, 1u); }},
      {"Right on the repeats row counts up", SlotView::Editor, true, 10, {}, code(KeyCodeKind::Right), Kind::Consumed,
       "/scenes/0/editor", "repeats: 2x"},
      {"Left at 1 repeat changes nothing but marks the session", SlotView::Editor, true, 10, {},
       code(KeyCodeKind::Left), Kind::Consumed, "/scenes/0/editor", "",
       [&t = *this]() {
         // A fresh scene starts at 1 repeat, which is also the lower bound, as 16 is the upper one
         // in the next case.
         EXPECT_EQ(t.scene(0).repeats, 1);
         EXPECT_TRUE(t.state().ui.unsaved_changes);
       }},
      {"Right at 16 repeats stays", SlotView::Editor, true, 10, [&t = *this]() { t.scene(0).repeats = 16; },
       code(KeyCodeKind::Right), Kind::Consumed, "/scenes/0/editor", "",
       [&t = *this]() { EXPECT_EQ(t.scene(0).repeats, 16); }},
      {"Left on the after row flips it", SlotView::Editor, true, 11, {}, code(KeyCodeKind::Left), Kind::Consumed,
       "/scenes/0/editor", "after: Stop"},
      {"Enter on the after row flips it", SlotView::Editor, true, 11, {}, code(KeyCodeKind::Enter), Kind::Consumed,
       "/scenes/0/editor", "after: Stop",
       [&t = *this]() { EXPECT_EQ(t.scene(0).after_behavior, SceneAfterBehavior::Stop); }},
      {"Enter on the repeats row does nothing", SlotView::Editor, true, 10, {}, code(KeyCodeKind::Enter),
       Kind::Consumed, "/scenes/0/editor", ""},
      {"Space on a loop row adds the loop", SlotView::Editor, true, 2, {}, chr(' '), Kind::Consumed,
       "/scenes/0/editor", "loop 3: added from scene",
       [&t = *this]() {
         EXPECT_TRUE(t.scene(0).loop_mask[2]);
         // The first loop added takes the scene from Empty to Stopped; the next case goes the
         // other way when the last loop is removed.
         EXPECT_TRUE(t.scene(0).state.is<SceneRunState::Stopped>());
       }},
      {"removing the last loop empties the scene", SlotView::Editor, true, 0, with_loop, code(KeyCodeKind::Enter),
       Kind::Consumed, "/scenes/0/editor", "loop 1: removed from scene",
       [&t = *this]() { EXPECT_TRUE(t.scene(0).state.is<SceneRunState::Empty>()); }},
      {"a digit toggles its loop and moves the row", SlotView::Editor, true, 0, {}, chr('0'), Kind::Consumed,
       "/scenes/0/editor", "loop 0: added from scene",
       [&t = *this]() {
         EXPECT_TRUE(t.scene(0).loop_mask[9]);
         EXPECT_EQ(t.state().ui.scene_edit->row, 9u);
         // A digit adds the loop without marking the onboarding step. Space and Enter on a loop
         // row do mark it, as the two tests after the table show.
         EXPECT_FALSE(t.state().ui.settings.onboarding.scene1_has_loops);
       }},
      {"a digit on the repeats row is not consumed", SlotView::Editor, true, 10, {}, chr('3'), Kind::NotConsumed,
       "/scenes/0/editor", ""},
      {"Esc leaves the editor", SlotView::Editor, true, 4, {}, code(KeyCodeKind::Esc), Kind::Consumed, "/scenes/0", "",
       [&t = *this]() { EXPECT_FALSE(t.state().ui.scene_edit); }},
      {"Delete is not the editor's", SlotView::Editor, true, 4, {}, code(KeyCodeKind::Delete), Kind::NotConsumed,
       "/scenes/0/editor", ""},
      // Editor route without its rows.
      {"without rows Left only re-shows the route", SlotView::Editor, false, 0, {}, code(KeyCodeKind::Left),
       Kind::Consumed, "/scenes/0/editor", "", [&t = *this]() { EXPECT_EQ(t.state().ui.selected_scene, 0u); }},
      {"without rows Enter only marks the session", SlotView::Editor, false, 0, {}, code(KeyCodeKind::Enter),
       Kind::Consumed, "/scenes/0/editor", "", [&t = *this]() { EXPECT_TRUE(t.state().ui.unsaved_changes); }},
      {"without rows a digit toggles its loop", SlotView::Editor, false, 0, {}, chr('5'), Kind::Consumed,
       "/scenes/0/editor", "loop 5: added from scene"},
      {"without rows Esc goes back", SlotView::Editor, false, 0, {}, code(KeyCodeKind::Esc), Kind::Consumed,
       "/scenes/0", ""},
      {"without rows other letters are not consumed", SlotView::Editor, false, 0, {}, chr('x'), Kind::NotConsumed,
       "/scenes/0/editor", ""},
  };
  for (const SceneCase& c : cases) {
    SCOPED_TRACE(c.name);
    // reset() does not touch the loops, so a slot filled by one case would still be there for the
    // next.
    for (std::size_t i = 0; i < loops::kSlotCount; ++i) manager().clear(i);
    reset(c.view, c.editing, c.row);
    // Must follow reset(), which would otherwise wipe the scenes and ui fields that the setup has
    // just filled. An empty std::function throws when called, hence the test.
    if (c.setup) c.setup();
    EXPECT_EQ(press(c.key), c.kind);
    // Read after the press, so this is the route the key led to, not the one it was sent on.
    EXPECT_EQ(route(), c.route);
    if (c.status) {
      EXPECT_EQ(status(), *c.status);
    }
    c.check();
  }
}

TEST_F(handlers_scenes, adding_a_loop_to_scene_2_with_enter_marks_the_onboarding_once) {
  reset(SlotView::Editor, true, 2);
  // The route still says scene index 0. That the flag of scene 2 is set below shows that the
  // toggle goes by the selected scene, not by the index in the route.
  state().ui.selected_scene = 1;
  EXPECT_EQ(press(code(KeyCodeKind::Enter)), Kind::Consumed);
  EXPECT_TRUE(state().ui.settings.onboarding.scene2_has_loops);
  EXPECT_FALSE(state().ui.settings.onboarding.scene1_has_loops);
  // Loads the settings afresh, so the check covers what the key wrote to disk and not just the
  // copy in memory.
  const auto saved = settings::SettingsConfig::load();
  EXPECT_TRUE(saved.onboarding.scene2_has_loops);
}

TEST_F(handlers_scenes, a_refused_onboarding_save_warns_and_keeps_the_toggle) {
  logging::CaptureSink logs;
  test_support::FaultyFileSystem files;
  // Creating a file now fails with a read-only error. The fault reaches the handler only because
  // `files` is passed to press() below.
  files.fail(test_support::FaultyFileSystem::Op::CreateFile, std::make_error_code(std::errc::read_only_file_system));
  reset(SlotView::Editor, true, 0);
  EXPECT_EQ(press(chr(' '), files), Kind::Consumed);
  EXPECT_TRUE(scene(0).loop_mask[0]);
  // The flag stays set in memory although it was not saved, so for this run the step counts as
  // done.
  EXPECT_TRUE(state().ui.settings.onboarding.scene1_has_loops);
  EXPECT_TRUE(logs.has_containing(logging::Level::Warn, "Failed to save onboarding progress: "));
}

}  // namespace
