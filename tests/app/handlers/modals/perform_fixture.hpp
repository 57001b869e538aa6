#pragma once
// Shared ground for the tests of the performance-effect dialogs and keys: an
// application state on a temporary HOME (so saves write a real config.json),
// analytics recorded as for a signed-in user, and readers of the saved
// perform_fx section and of the events sent.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "analytics/service/service.hpp"
#include "app/handlers/global.hpp"
#include "fs/file_system.hpp"
#include "platform/folders.hpp"
#include "support/analytics_recorder.hpp"
#include "support/app_state_fixture.hpp"
#include "support/perform_fx_values.hpp"
#include "support/temp_home.hpp"
#include "term/key.hpp"

namespace perform_test {

using test_support::fx_binding;
using test_support::fx_custom_preset;

inline term::KeyEvent chr(char32_t c, term::KeyModifiers modifiers = term::KeyModifiers::None) {
  return {term::KeyCode::character(c), modifiers};
}
inline term::KeyEvent code(term::KeyCodeKind kind) { return {term::KeyCode::of(kind)}; }

// Each tracked event as "name {own props}": the context properties that
// with_context adds are left out, as is the user id that sending adds.
inline std::vector<std::string> own_event_lines(test_support::AnalyticsRecorder& analytics) {
  static const std::vector<std::string> kContext{"app_version", "environment",      "os",
                                                 "arch",        "app_type",         "terminal_client",
                                                 "terminal_version", "keyboard_layout", "user_id"};
  std::vector<std::string> lines;
  for (const auto& event : analytics.take_tracks()) {
    nlohmann::ordered_json props = nlohmann::ordered_json::object();
    for (const auto& [key, value] : event.properties()) {
      if (std::find(kContext.begin(), kContext.end(), key) == kContext.end()) props[key] = value;
    }
    lines.push_back(props.empty() ? event.name() : fmt::format("{} {}", event.name(), props.dump()));
  }
  return lines;
}

// The perform_fx section of the saved config.json; null when none is saved.
inline nlohmann::json saved_perform_fx() {
  const auto config = platform::config_dir();
  if (!config) return nullptr;
  const std::optional<std::string> text = test_support::read_file(*config / "config.json");
  if (!text) return nullptr;
  return nlohmann::json::parse(*text)["perform_fx"];
}

class PerformTest : public ::testing::Test {
 protected:
  void SetUp() override {
    analytics::service::identify("user-1", "user@example.com");
    analytics.take();
  }

  perform_fx::PerformFxConfig& config() { return state.ui.settings.perform_fx; }
  std::vector<std::string> events() { return own_event_lines(analytics); }

  // Opens a PERFORM dialog with its tab key, as the user does.
  void open_from_perform_tab(char32_t key, app::ModalRoute dialog) {
    state.ui.tab = app::AppTab::Perform;
    ASSERT_TRUE(app::handlers::try_global(state, chr(key)).is_consumed());
    ASSERT_TRUE(state.location.current().is_modal(dialog));
  }

  // Where the dialogs save; a test may point it at a failing file system.
  const fs::FileSystem* files = &fs::os_file_system();

  test_support::TempHome home;
  test_support::AnalyticsRecorder analytics;
  test_support::AppStateFixture fixture;
  app::AppState& state = fixture.state();
};

}  // namespace perform_test
