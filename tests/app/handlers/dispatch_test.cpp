/*
 * Checks where dispatch_route sends a key for a given route and whether the key counts as
 * consumed. A table covers dialogs, main screens and the editor, trim and flatten routes; the
 * tests after it follow the help and confirm dialogs through to the state they change. Routes are
 * handed over explicitly, so a test can give one that differs from the router's own. Where a
 * dialog is really opened, its UI state and its route have to be set together.
 */
#include "app/handlers/dispatch.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/app_state_fixture.hpp"

namespace {

using app::ModalRoute;
using app::Route;
using app::handlers::KeyDisposition;
using term::KeyCode;
using term::KeyCodeKind;
using term::KeyEvent;
using Kind = KeyDisposition::Kind;

KeyEvent chr(char32_t c) { return {KeyCode::character(c)}; }
KeyEvent code(KeyCodeKind kind) { return {KeyCode::of(kind)}; }

struct DispatchCase {
  std::string_view name;
  Route route;
  KeyEvent key;
  Kind expected;
};

TEST(HandlersDispatchTest, RouteTable) {
  // Dialogs swallow a key they have no use for, even one without a handler, so it can't reach the
  // screen beneath. The pads, loops and scenes screens hand an unknown key back instead. The trim
  // and flatten rows come without the state they need: the key is used up by going back.
  const std::vector<DispatchCase> cases{
      {"a key the confirm dialog ignores", Route::modal(ModalRoute::Confirm), chr('x'), Kind::Consumed},
      {"a dialog without its handler", Route::modal(ModalRoute::Settings), chr('x'), Kind::Consumed},
      {"a pass-through dialog without its handler", Route::modal(ModalRoute::Search), chr('x'), Kind::Consumed},
      {"the last dialog kind", Route::modal(ModalRoute::ProjectLoad), code(KeyCodeKind::Enter), Kind::Consumed},
      {"help keeps other keys", Route::modal(ModalRoute::Help), chr('x'), Kind::Consumed},
      {"the pads screen", Route::Pads{}, chr('x'), Kind::NotConsumed},
      {"the loops editor", Route::Loops{1, app::SlotView::Editor}, chr('x'), Kind::NotConsumed},
      {"the scenes browser", Route::Scenes{1, app::SlotView::Browser}, chr('x'), Kind::NotConsumed},
      {"a channel's chop digit", Route::Channel{3, true}, chr('7'), Kind::Consumed},
      {"the channel editor takes every key", Route::Channel{3, false}, chr('x'), Kind::Consumed},
      {"the trim view without its state goes back", Route::Trim{"/tmp/a.wav"}, chr('x'), Kind::Consumed},
      {"the flatten route without flatten mode goes back", Route::Flatten{}, chr('x'), Kind::Consumed},
  };
  for (const DispatchCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row gets its own state, because some rows navigate and would otherwise affect the next
    // one.
    test_support::AppStateFixture fixture;
    // The router is still on its starting route here; the row's route reaches the dispatcher
    // through the argument alone.
    EXPECT_EQ(app::handlers::dispatch_route(fixture.state(), c.route, c.key).kind(), c.expected);
  }
}

TEST(HandlersDispatchTest, HelpClosesOnEscQAndQuestionMark) {
  for (const KeyEvent& key : {code(KeyCodeKind::Esc), chr('q'), chr('?')}) {
    SCOPED_TRACE(term::describe(key));
    test_support::AppStateFixture fixture;
    app::AppState& state = fixture.state();
    // Help lives in a flag and in the route. Both are set here, and closing has to undo both, or
    // the screen and the router would disagree.
    state.ui.help_open = true;
    state.location.navigate(Route::modal(ModalRoute::Help));

    EXPECT_TRUE(app::handlers::dispatch_route(state, state.location.current(), key).is_consumed());

    EXPECT_FALSE(state.ui.help_open);
    EXPECT_EQ(state.location.current().path(), "/pads/0");
  }
}

TEST(HandlersDispatchTest, HelpStaysOpenOnOtherKeys) {
  test_support::AppStateFixture fixture;
  app::AppState& state = fixture.state();
  state.ui.help_open = true;
  state.location.navigate(Route::modal(ModalRoute::Help));
  // The result is left unused, since the table already shows that the key is consumed; what
  // matters here is that the dialog stays.
  app::handlers::dispatch_route(state, state.location.current(), chr('x'));
  EXPECT_TRUE(state.ui.help_open);
  EXPECT_EQ(state.location.current().path(), "/help");
}

// The route given is the one current when the key arrived, not the router's.
TEST(HandlersDispatchTest, UsesTheGivenRouteNotTheCurrentOne) {
  test_support::AppStateFixture fixture;
  app::AppState& state = fixture.state();
  state.location.navigate(Route::modal(ModalRoute::Confirm));
  // Had the router's confirm route been used, 'x' would have been consumed, as the table shows.
  EXPECT_EQ(app::handlers::dispatch_route(state, Route::Pads{}, chr('x')).kind(), Kind::NotConsumed);
  state.location.back();
  // The reverse case: the router is back on the pads, which would hand 'x' back, but the given
  // confirm route takes it.
  EXPECT_EQ(app::handlers::dispatch_route(state, Route::modal(ModalRoute::Confirm), chr('x')).kind(), Kind::Consumed);
}

TEST(HandlersDispatchTest, ConfirmRouteReachesTheConfirmDialog) {
  test_support::AppStateFixture fixture;
  app::AppState& state = fixture.state();
  app::open_confirm_dialog(state, app::PendingAction::Quit{});
  // The dialog opens on its cancel button, so Right moving to confirm proves that the key arrived
  // there.
  app::handlers::dispatch_route(state, state.location.current(), code(KeyCodeKind::Right));
  EXPECT_TRUE(state.ui.confirm_modal->confirm_selected);
}

}  // namespace
