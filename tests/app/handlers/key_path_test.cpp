// The global layer and the route dispatch together, behind the real main
// loop's key path.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/handlers/dispatch.hpp"
#include "app/handlers/global.hpp"
#include "app/main_loop.hpp"
#include "core/random.hpp"
#include "support/app_state_fixture.hpp"
#include "support/temp_home.hpp"
#include "tui/memory_backend.hpp"
#include "tui/terminal.hpp"

namespace {

using term::KeyCode;
using term::KeyCodeKind;
using term::KeyEvent;
using term::KeyModifiers;

// Runs short key sequences through a main loop wired to the real global and route layers, then
// checks which layer took each key and where the application ended up. The keys are all queued
// first, and the loop then makes one pass per key. Both hooks write to one shared list: the global
// hook adds an entry and the route hook may overwrite it, so the global hook has to run first for
// a key. Each case builds a fresh harness, because location, dialogs and the quit flag stay in the
// state between keys.
KeyEvent chr(char32_t c, KeyModifiers modifiers = KeyModifiers::None) { return {KeyCode::character(c), modifiers}; }
KeyEvent code(KeyCodeKind kind) { return {KeyCode::of(kind)}; }

// Feeds keys through a main loop whose layers are the real ones, and notes
// for each key which layer took it.
class KeyPath {
 public:
  KeyPath() : terminal_(*tui::Terminal::create(std::make_unique<tui::MemoryBackend>(tui::Size{80, 24}))) {}

  app::AppState& state() { return fixture_.state(); }

  std::vector<std::string> feed(const std::vector<KeyEvent>& keys) {
    auto [tx, rx] = core::channel<KeyEvent>();
    for (const KeyEvent& key : keys) tx.send(key);
    std::vector<std::string> layers;
    app::MainLoopHooks hooks;
    hooks.global_layer = [&layers](app::AppState& s, const KeyEvent& key) {
      auto result = app::handlers::try_global(s, key);
      // Adds one entry per key, which reads "none" until the route hook says otherwise.
      layers.push_back(result.is_consumed() ? "global" : "none");
      return result;
    };
    hooks.route_layer = [&layers](app::AppState& s, app::Route route, const KeyEvent& key) {
      auto result = app::handlers::dispatch_route(s, route, key);
      // Overwrites instead of appending, so the list keeps one entry per key. If a key that the
      // global layer took were passed on and the screen consumed it too, "route" would replace
      // "global" and the comparison would fail.
      if (result.is_consumed()) layers.back() = "route";
      return result;
    };
    app::MainLoop loop(state(), terminal_, std::move(rx), std::move(hooks), random_);
    // One pass is allowed for each queued key. Once should_quit is set, later keys stay unread, so
    // the list can be shorter than the input.
    for (std::size_t i = 0; i < keys.size() && !state().ui.should_quit; ++i) {
      auto pass = loop.try_sources();
      EXPECT_TRUE(pass.has_value());
    }
    return layers;
  }

 private:
  // Declared before the fixture, so the temporary home exists when the fixture is built and goes
  // away only after it.
  test_support::TempHome home_;
  test_support::AppStateFixture fixture_;
  tui::Terminal terminal_;
  core::SeededRandom random_{3};
};

TEST(HandlersKeyPathTest, QuitConfirmation) {
  struct Case {
    std::string_view name;
    std::vector<KeyEvent> keys;
    std::string route;
    bool quit;
    // Not the same as the dialog being open: Escape leaves the dialog with the action still
    // pending, while Enter clears it whichever button is selected.
    bool pending_quit;
    std::vector<std::string> layers;
  };
  const std::vector<Case> cases{
      {"C-c", {chr('c', KeyModifiers::Control)}, "/confirm", false, true, {"global"}},
      {"C-c Enter", {chr('c', KeyModifiers::Control), code(KeyCodeKind::Enter)}, "/pads/0", false, false,
       {"global", "route"}},
      {"C-c Right Enter",
       {chr('c', KeyModifiers::Control), code(KeyCodeKind::Right), code(KeyCodeKind::Enter)},
       "/pads/0",
       true,
       false,
       {"global", "route", "route"}},
      {"C-c Escape", {chr('c', KeyModifiers::Control), code(KeyCodeKind::Esc)}, "/pads/0", false, true,
       {"global", "route"}},
      // Tab in a dialog is the dialog's: it moves the selection.
      {"C-c Tab Enter",
       {chr('c', KeyModifiers::Control), code(KeyCodeKind::Tab), code(KeyCodeKind::Enter)},
       "/pads/0",
       true,
       false,
       {"global", "route", "route"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KeyPath path;
    EXPECT_EQ(path.feed(c.keys), c.layers);
    EXPECT_EQ(path.state().location.current().path(), c.route);
    EXPECT_EQ(path.state().ui.should_quit, c.quit);
    EXPECT_EQ(path.state().ui.pending_action.has_value(), c.pending_quit);
  }
}

TEST(HandlersKeyPathTest, HelpOverlay) {
  {
    SCOPED_TRACE("? Escape");
    KeyPath path;
    EXPECT_EQ(path.feed({chr('?'), code(KeyCodeKind::Esc)}), (std::vector<std::string>{"global", "route"}));
    EXPECT_EQ(path.state().location.current().path(), "/pads/0");
    EXPECT_FALSE(path.state().ui.help_open);
  }
  {
    SCOPED_TRACE("? x");
    KeyPath path;
    EXPECT_EQ(path.feed({chr('?'), chr('x')}), (std::vector<std::string>{"global", "route"}));
    EXPECT_EQ(path.state().location.current().path(), "/help");
    EXPECT_TRUE(path.state().ui.help_open);
  }
  {
    // The first ? opens help from the pads screen; the pads handler must not
    // see it, and the second ? closes help through the global layer.
    SCOPED_TRACE("? ?");
    KeyPath path;
    EXPECT_EQ(path.feed({chr('?'), chr('?')}), (std::vector<std::string>{"global", "global"}));
    EXPECT_EQ(path.state().location.current().path(), "/pads/0");
  }
}

TEST(HandlersKeyPathTest, OWithoutTheMidiFlagReachesTheScreen) {
  KeyPath path;
  // A single "none" means that the global layer declined the key and the route layer did not
  // consume it either.
  EXPECT_EQ(path.feed({chr('o')}), std::vector<std::string>{"none"});
}

}  // namespace
