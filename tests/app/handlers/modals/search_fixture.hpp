#pragma once
// An application state for the search dialog's and flatten mode's tests:
// the browser on the sample tree (tests/search/sample_tree.hpp), the
// playback rig's service (a player that records what it is asked to play,
// synthetic decodes that finish at once and touch no decoder), and the
// analytics recorder with a signed-in user. Keys go through the global layer and then the
// route handler, as the main loop sends them.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

#include "app/handlers/dispatch.hpp"
#include "analytics/service/service.hpp"
#include "app/handlers/global.hpp"
#include "core/notifier.hpp"
#include "app/playback_rig.hpp"
#include "playback/fakes.hpp"
#include "search/sample_tree.hpp"
#include "support/analytics_recorder.hpp"
#include "support/app_state_fixture.hpp"
#include "support/temp_home.hpp"

namespace search_test {

class SearchAppTest : public ::testing::Test {
 protected:
  SearchAppTest() {
    // Events are sent at once only for a signed-in user.
    analytics::service::identify("user-1", "user@example.com");
    analytics_.take();
    test_support::make_sample_tree(root_);
    build(root_);
  }

  ~SearchAppTest() override {
    // Let the decode workers finish what the test queued before the
    // service goes.
    wait_until_idle();
  }

  void build(const std::filesystem::path& folder, bool with_player = true) {
    fixture_.reset();
    rig_.with_player = with_player;
    test_support::AppStateOptions options = rig_.fixture_options();
    options.browser_folder = folder;
    fixture_ = std::make_unique<test_support::AppStateFixture>(std::move(options));
    player_ = rig_.player;
    playback().attach_notifier(notifier_);
  }

  app::AppState& state() { return fixture_->state(); }
  playback::PlaybackService& playback() { return *state().services.playback; }

  app::handlers::KeyDisposition press(const term::KeyEvent& key) {
    const app::Route route = state().location.current();
    app::handlers::KeyDisposition result = app::handlers::try_global(state(), key);
    if (result.kind() != app::handlers::KeyDisposition::Kind::NotConsumed) return result;
    return app::handlers::dispatch_route(state(), route, key);
  }
  void type(std::string_view text) {
    for (const char c : text) press(chr(static_cast<unsigned char>(c)));
  }
  static term::KeyEvent chr(char32_t c, term::KeyModifiers modifiers = term::KeyModifiers::None) {
    return {term::KeyCode::character(c), modifiers};
  }
  static term::KeyEvent code(term::KeyCodeKind kind) { return {term::KeyCode::of(kind)}; }
  static term::KeyEvent ctrl_f() { return chr(U'f', term::KeyModifiers::Control); }

  // Ticks the playback service until no decode is in flight (at most 30 s),
  // waiting on its notifier in between.
  void wait_until_idle() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (fixture_ && std::chrono::steady_clock::now() < deadline) {
      (void)playback().tick();
      if (playback().idle()) return;
      notifier_->wait_until(std::min(deadline, std::chrono::steady_clock::now() + std::chrono::seconds(1)));
    }
  }

  test_support::TempHome home_;
  test_support::AnalyticsRecorder analytics_;
  std::filesystem::path root_ = home_.path() / "samples";
  app_test::PlaybackRig rig_;
  playback_test::DecodeScript& script_ = rig_.script;
  playback_test::FakePlayer* player_ = nullptr;
  std::shared_ptr<core::Notifier> notifier_ = std::make_shared<core::Notifier>();
  std::unique_ptr<test_support::AppStateFixture> fixture_;
};

}  // namespace search_test
