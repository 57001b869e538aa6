/*
 * Presses keys on the confirm dialog and checks what becomes of the dialog, the waiting action and
 * the route, which have to change together. open() stores an action and shows the dialog over the
 * current screen; press() hands a key straight to confirm(), without the route dispatch. Enter
 * reads confirm_selected to decide whether the action runs, and leaving must end on the screen
 * below. Factory reset is tried with its effect on the disk and, through a seam, with a failure.
 * The recorder collects analytics until take(), so tests empty it just before the part they
 * measure.
 */
#include "app/handlers/modals/confirm.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/folders.hpp"
#include "analytics/service/service.hpp"
#include "support/analytics_recorder.hpp"
#include "support/app_state_fixture.hpp"
#include "support/temp_home.hpp"

namespace {

using app::PendingAction;
using term::KeyCode;
using term::KeyCodeKind;
using term::KeyEvent;
using term::KeyModifiers;

KeyEvent code(KeyCodeKind kind, KeyModifiers modifiers = KeyModifiers::None) { return {KeyCode::of(kind), modifiers}; }
KeyEvent chr(char32_t c) { return {KeyCode::character(c)}; }

class HandlersConfirmTest : public ::testing::Test {
 protected:
  // Events are sent at once only for a signed-in user.
  void SetUp() override {
    analytics::service::identify("user-1", "user@example.com");
    // Throws away what the sign-in itself recorded, so that a test starts with an empty recorder.
    analytics.take();
  }

  // The dialog over the pads screen, with `action` waiting.
  void open(PendingAction action) { app::open_confirm_dialog(state, std::move(action)); }
  // Without seams the handler uses its own operations; a test passes them only to make one of
  // those fail.
  void press(const KeyEvent& key, const app::handlers::modals::ConfirmSeams& seams = {}) {
    app::handlers::modals::confirm(key, state, seams);
  }

  // Members are built in this order and destroyed in reverse, so the temporary home and the
  // recorder are in place for the whole life of the application state. The reference comes last
  // because it is taken from the fixture.
  test_support::TempHome home;
  test_support::AnalyticsRecorder analytics;
  test_support::AppStateFixture fixture;
  app::AppState& state = fixture.state();
};

TEST_F(HandlersConfirmTest, SelectionKeys) {
  struct Case {
    std::string_view name;
    KeyEvent key;
    bool selected_after;
  };
  const std::vector<Case> cases{
      {"Left", code(KeyCodeKind::Left), true},
      {"Right", code(KeyCodeKind::Right), true},
      {"Tab", code(KeyCodeKind::Tab), true},
      {"Right with Shift", code(KeyCodeKind::Right, KeyModifiers::Shift), true},
      {"Tab with Control", code(KeyCodeKind::Tab, KeyModifiers::Control), true},
      {"BackTab is not Tab", code(KeyCodeKind::BackTab), false},
      {"Up", code(KeyCodeKind::Up), false},
      {"a character", chr('y'), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    open(PendingAction::Quit{});
    // Each row starts on Cancel, so true afterwards means that this very key moved the selection.
    // The dialog must also stay open, since none of these keys decides anything.
    state.ui.confirm_modal->confirm_selected = false;
    press(c.key);
    ASSERT_TRUE(state.ui.confirm_modal);
    EXPECT_EQ(state.ui.confirm_modal->confirm_selected, c.selected_after);
    EXPECT_EQ(state.location.current().path(), "/confirm");
  }
}

TEST_F(HandlersConfirmTest, EnterOnCancelRunsNothingAndGoesBackOnce) {
  // A screen other than the starting one: going back once gives /loops/2, while going back twice
  // would give /pads/0.
  state.location.navigate(app::Route::Loops{2});
  open(PendingAction::Quit{});
  press(code(KeyCodeKind::Enter));
  EXPECT_FALSE(state.ui.should_quit);
  EXPECT_FALSE(state.ui.confirm_modal);
  EXPECT_FALSE(state.ui.pending_action);
  EXPECT_EQ(state.location.current().path(), "/loops/2");
}

TEST_F(HandlersConfirmTest, RightThenEnterQuits) {
  open(PendingAction::Quit{});
  press(code(KeyCodeKind::Right));
  press(code(KeyCodeKind::Enter));
  EXPECT_TRUE(state.ui.should_quit);
  // An ordinary quit still saves the session; only a completed factory reset sets skip_save.
  EXPECT_FALSE(state.ui.skip_save);
  EXPECT_FALSE(state.ui.confirm_modal);
  EXPECT_FALSE(state.ui.pending_action);
  EXPECT_EQ(state.location.current().path(), "/pads/0");
}

TEST_F(HandlersConfirmTest, EscClosesAndKeepsThePendingAction) {
  open(PendingAction::Quit{});
  press(code(KeyCodeKind::Right));
  press(code(KeyCodeKind::Esc));
  EXPECT_FALSE(state.ui.should_quit);
  EXPECT_FALSE(state.ui.confirm_modal);
  // Unlike Enter on Cancel, which clears the action, Esc leaves it in place. With the dialog gone
  // nothing runs it, even though Confirm was selected when Esc came.
  EXPECT_EQ(state.ui.pending_action, PendingAction(PendingAction::Quit{}));
  EXPECT_EQ(state.location.current().path(), "/pads/0");
}

TEST_F(HandlersConfirmTest, ConfirmedWithoutAnActionOnlyCloses) {
  state.location.navigate(app::Route::Scenes{1});
  open(PendingAction::Quit{});
  // Takes the action away beneath an open dialog, a state that open() alone does not produce.
  // Confirming must then close the dialog without reading an action.
  state.ui.pending_action.reset();
  state.ui.confirm_modal->confirm_selected = true;
  press(code(KeyCodeKind::Enter));
  EXPECT_FALSE(state.ui.should_quit);
  EXPECT_FALSE(state.ui.confirm_modal);
  EXPECT_EQ(state.location.current().path(), "/scenes/1");
}

TEST_F(HandlersConfirmTest, NoDialogNoChange) {
  // Goes to the route without open_confirm_dialog, so an action waits but there is no dialog.
  // Enter must neither run the action nor leave the route, because the selection it would act on
  // does not exist.
  state.location.navigate(app::Route::modal(app::ModalRoute::Confirm));
  state.ui.pending_action = PendingAction::Quit{};
  press(code(KeyCodeKind::Enter));
  EXPECT_FALSE(state.ui.should_quit);
  EXPECT_TRUE(state.ui.pending_action);
  EXPECT_EQ(state.location.current().path(), "/confirm");
}

TEST_F(HandlersConfirmTest, ActionsNotBuiltYetOnlyGoBack) {
  const std::vector<PendingAction> actions{
      PendingAction::ResetChannel{2}, PendingAction::ShortenLoop{1},   PendingAction::ClearLoop{1},
      PendingAction::ClearTracks{1, 3}, PendingAction::ClearScene{4},  PendingAction::CancelBounce{},
      // A load that fails and an overwrite both end on the screen below;
      // the project actions' successes are tested with the project dialogs.
      PendingAction::LoadProject{"/tmp/p.json"}, PendingAction::OverwriteProject{"x"},
  };
  for (const PendingAction& action : actions) {
    SCOPED_TRACE(action.debug_text());
    // A fresh state for each action, so that one action's effects and history cannot reach the
    // next row.
    test_support::AppStateFixture local;
    app::AppState& s = local.state();
    s.location.navigate(app::Route::Pads{5});
    app::open_confirm_dialog(s, action);
    s.ui.confirm_modal->confirm_selected = true;
    app::handlers::modals::confirm(code(KeyCodeKind::Enter), s);
    EXPECT_FALSE(s.ui.should_quit);
    EXPECT_EQ(s.location.current().path(), "/pads/5");
    // The path and the length together show that the dialog's own entry was taken off and that
    // nothing was added or removed besides.
    EXPECT_EQ(s.location.history().size(), 1u);
  }
}

TEST_F(HandlersConfirmTest, FactoryResetRemovesTheConfigurationAndQuitsWithoutSaving) {
  const auto config = platform::config_dir();
  ASSERT_TRUE(config);
  std::filesystem::create_directories(*config);
  test_support::write_file(*config / "config.json", "{}");
  open(PendingAction::FactoryReset{});
  // Drops the events of opening the dialog, so the list below holds only what confirming records.
  analytics.take();

  press(code(KeyCodeKind::Right));
  press(code(KeyCodeKind::Enter));

  EXPECT_FALSE(std::filesystem::exists(*config / "config.json"));
  EXPECT_TRUE(state.ui.should_quit);
  // The program is quitting, and a save on the way out could write back the configuration that was
  // just removed.
  EXPECT_TRUE(state.ui.skip_save);
  // The match is exact and ordered: started, then completed, with no failure event between or
  // after them.
  EXPECT_THAT(analytics.track_names(), ::testing::ElementsAre("factory_reset_started", "factory_reset_completed"));
  EXPECT_EQ(state.location.current().path(), "/pads/0");
}

// A reset that could not remove a file is a failure: the program must keep
// running and must still save its session, not quit as after a reset.
TEST_F(HandlersConfirmTest, FailedFactoryResetReportsAndKeepsRunning) {
  const app::handlers::modals::ConfirmSeams seams{
      .factory_reset = [] { return core::Result<void>(core::fail("Failed to remove 2 file(s)")); }};
  open(PendingAction::FactoryReset{});
  analytics.take();

  press(code(KeyCodeKind::Right));
  // Only Enter runs the action, so only this press needs the failing reset; Right merely moves the
  // selection.
  press(code(KeyCodeKind::Enter), seams);

  EXPECT_FALSE(state.ui.should_quit);
  EXPECT_FALSE(state.ui.skip_save);
  EXPECT_EQ(state.ui.status, "Reset failed: Failed to remove 2 file(s)");
  EXPECT_EQ(state.location.current().path(), "/pads/0");
  const auto messages = analytics.take();
  std::vector<std::string> described;
  for (const auto& message : messages) described.push_back(test_support::describe(message));
  // Fatal, because the checks below index the list up to 2. The descriptions are gathered
  // beforehand so that a wrong count prints what was recorded.
  ASSERT_EQ(messages.size(), 3u) << ::testing::PrintToString(described);
  const auto* failed = std::get_if<analytics::service::Track>(&messages[2]);
  ASSERT_NE(failed, nullptr) << described[2];
  EXPECT_EQ(failed->event.name(), "factory_reset_failed");
  EXPECT_EQ(failed->event.properties().at("error"), "Failed to remove 2 file(s)");
  // The exception is sent before the failed event, at index 1 against 2, and both come from the
  // same failure.
  const auto* exception = std::get_if<analytics::service::Exception>(&messages[1]);
  ASSERT_NE(exception, nullptr) << described[1];
  EXPECT_EQ(exception->exception_type, "FactoryResetError");
  EXPECT_EQ(exception->properties.at("component"), "settings");
}

}  // namespace
