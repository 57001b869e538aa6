/*
 * Turns environment variables and the executable's path into the short names that events report.
 * The functions keep no state between calls. The terminal client comes from a chain of tests in
 * which the first match returns, so the order of the tests is part of the result.
 */
#include "analytics/event/detect.hpp"

#include <array>
#include <utility>

#include "core/utf8.hpp"
#include "platform/keyboard_layout.hpp"

namespace analytics::event {
namespace {

constexpr std::string_view kAppBundleVariable = "VELKO_APP_BUNDLE";

// One table row: value is the text looked for, a TERM_PROGRAM value in the first table and a
// variable's name in the second.
struct NamedTerminal {
  std::string_view value;
  std::string_view reported;
};

// TERM_PROGRAM values, compared exactly (case and whole value).
constexpr std::array<NamedTerminal, 8> kTermPrograms{{
    {"tmux", "tmux"},
    {"kitty", "kitty"},
    {"vscode", "vscode"},
    {"ghostty", "ghostty"},
    {"WezTerm", "wezterm"},
    {"iTerm.app", "iterm2"},
    {"Alacritty", "alacritty"},
    {"Apple_Terminal", "apple_terminal"},
}};

// Variables that only one terminal sets, in the order they are consulted.
constexpr std::array<NamedTerminal, 4> kTerminalVariables{{
    {"KITTY_WINDOW_ID", "kitty"},
    {"GHOSTTY_RESOURCES_DIR", "ghostty"},
    {"ALACRITTY_WINDOW_ID", "alacritty"},
    {"WEZTERM_PANE", "wezterm"},
}};

}  // namespace

std::string detect_app_type(const Environment& environment,
                            const std::optional<std::string>& executable_path) {
  if (environment.is_set(kAppBundleVariable)) return "macos_app_bundle";
  if (executable_path &&
      core::from_utf8_lossy(*executable_path).find(".app/Contents/") != std::string::npos) {
    return "macos_app_bundle";
  }
  return "binary";
}

std::string detect_terminal_client(const Environment& environment) {
  // Tested before the terminal variables, so that one of them being set as well cannot override
  // the host application.
  if (environment.is_set(kAppBundleVariable)) return std::string(kHostAppTerminalClient);
  if (std::optional<std::string> program = environment.get("TERM_PROGRAM")) {
    for (const NamedTerminal& entry : kTermPrograms) {
      if (*program == entry.value) return std::string(entry.reported);
    }
    // A set but unlisted value ends the search: "iterm.app" differs in case from "iTerm.app" and
    // gives "other", even with KITTY_WINDOW_ID set.
    return "other";
  }
  for (const NamedTerminal& entry : kTerminalVariables) {
    if (environment.is_set(entry.value)) return std::string(entry.reported);
  }
  const std::optional<std::string> term = environment.get("TERM");
  if (!term) return "unknown";
  // A substring test: "xterm-kitty" gives "kitty", while "xterm-256color" falls through to
  // "unknown".
  if (term->find("kitty") != std::string::npos) return "kitty";
  if (term->find("ghostty") != std::string::npos) return "ghostty";
  return "unknown";
}

// Passed on as it stands, without checking that it belongs to the client reported above.
std::optional<std::string> detect_terminal_version(const Environment& environment) {
  return environment.get("TERM_PROGRAM_VERSION");
}

std::string detect_keyboard_layout(const Environment& environment, platform::ProcessRunner& runner) {
  return platform::keyboard_layout(runner, environment.get("HOME"));
}

}  // namespace analytics::event
