/*
 * Checks the detection functions for the app type, the terminal client and the terminal version,
 * each run against an environment built from a table row. The tables also fix how a variable
 * counts: an empty value is still set, while one that is not valid UTF-8 is treated as absent.
 */
#include "analytics/event/detect.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "analytics/fake_environment.hpp"

namespace {

using analytics_test::environment_of;
using analytics_test::Variables;

struct AppTypeCase {
  std::string_view name;
  Variables variables;
  std::optional<std::string> executable;
  std::string_view expected;
};

// The bundle variable counts by its presence, so even an empty value gives macos_app_bundle.
// Without it the path decides: an .app folder must be followed by Contents, which is why
// /Applications/Velko.app/velko-sampler stays binary. Invalid bytes in the path don't prevent a
// match, and a missing path falls back to binary.
TEST(AnalyticsDetect, AppTypeFromTheBundleVariableOrTheExecutablePath) {
  const std::vector<AppTypeCase> cases = {
      {"plain binary", {}, "/usr/local/bin/velko-sampler", "binary"},
      {"unknown executable path", {}, std::nullopt, "binary"},
      {"bundle variable set", {{"VELKO_APP_BUNDLE", "1"}}, "/usr/local/bin/velko-sampler", "macos_app_bundle"},
      {"bundle variable empty", {{"VELKO_APP_BUNDLE", ""}}, std::nullopt, "macos_app_bundle"},
      {"bundle variable not UTF-8", {{"VELKO_APP_BUNDLE", "\xff"}}, "/usr/bin/velko-sampler", "binary"},
      {"inside a bundle", {}, "/Applications/Velko Zuzuzir.app/Contents/Resources/bin/velko-sampler",
       "macos_app_bundle"},
      {"bundle path with invalid bytes", {}, "/Apps/\xffX.app/Contents/MacOS/x", "macos_app_bundle"},
      {"app without Contents", {}, "/Applications/Velko.app/velko-sampler", "binary"},
  };
  for (const AppTypeCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(analytics::event::detect_app_type(environment_of(c.variables), c.executable), c.expected);
  }
}

struct TerminalCase {
  std::string_view name;
  Variables variables;
  std::string_view expected;
};

// Many rows set two variables that point to different answers, so they fix the order of the rules
// and not just their results. The host application comes first, then TERM_PROGRAM, then the kitty,
// ghostty, alacritty and wezterm variables, and TERM last.
TEST(AnalyticsDetect, TerminalClientTakesTheFirstRuleThatMatches) {
  // A readable TERM_PROGRAM settles the matter even when its value is not recognised: iterm.app
  // differs from iTerm.app in case and gives other, although KITTY_WINDOW_ID is set. The answer
  // unknown is left for an environment where no rule applies. For TERM, kitty is looked for before
  // ghostty, so ghostty-kitty gives kitty despite the order in the text.
  const std::vector<TerminalCase> cases = {
      {"host application wins over TERM_PROGRAM", {{"VELKO_APP_BUNDLE", ""}, {"TERM_PROGRAM", "tmux"}},
       analytics::event::kHostAppTerminalClient},
      {"tmux", {{"TERM_PROGRAM", "tmux"}}, "tmux"},
      {"kitty", {{"TERM_PROGRAM", "kitty"}}, "kitty"},
      {"vscode", {{"TERM_PROGRAM", "vscode"}}, "vscode"},
      {"ghostty", {{"TERM_PROGRAM", "ghostty"}}, "ghostty"},
      {"WezTerm", {{"TERM_PROGRAM", "WezTerm"}}, "wezterm"},
      {"iTerm.app", {{"TERM_PROGRAM", "iTerm.app"}}, "iterm2"},
      {"Alacritty", {{"TERM_PROGRAM", "Alacritty"}}, "alacritty"},
      {"Apple_Terminal", {{"TERM_PROGRAM", "Apple_Terminal"}}, "apple_terminal"},
      {"lower-case iterm.app ends the search", {{"TERM_PROGRAM", "iterm.app"}, {"KITTY_WINDOW_ID", "1"}}, "other"},
      {"empty TERM_PROGRAM", {{"TERM_PROGRAM", ""}, {"TERM", "xterm-kitty"}}, "other"},
      {"TERM_PROGRAM not UTF-8 counts as unset", {{"TERM_PROGRAM", "\xc3"}, {"WEZTERM_PANE", "0"}}, "wezterm"},
      {"kitty window", {{"KITTY_WINDOW_ID", "1"}, {"GHOSTTY_RESOURCES_DIR", "/g"}}, "kitty"},
      {"ghostty resources", {{"GHOSTTY_RESOURCES_DIR", "/g"}, {"ALACRITTY_WINDOW_ID", "1"}}, "ghostty"},
      {"alacritty window", {{"ALACRITTY_WINDOW_ID", "1"}, {"WEZTERM_PANE", "1"}}, "alacritty"},
      {"wezterm pane", {{"WEZTERM_PANE", "1"}, {"TERM", "xterm-kitty"}}, "wezterm"},
      {"TERM xterm-kitty", {{"TERM", "xterm-kitty"}}, "kitty"},
      {"TERM xterm-ghostty", {{"TERM", "xterm-ghostty"}}, "ghostty"},
      {"TERM names both, kitty first", {{"TERM", "ghostty-kitty"}}, "kitty"},
      {"TERM xterm-256color", {{"TERM", "xterm-256color"}}, "unknown"},
      {"nothing set", {}, "unknown"},
  };
  for (const TerminalCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(analytics::event::detect_terminal_client(environment_of(c.variables)), c.expected);
  }
}

TEST(AnalyticsDetect, TerminalVersionOnlyWhenSetAndReadable) {
  EXPECT_EQ(analytics::event::detect_terminal_version(environment_of({{"TERM_PROGRAM_VERSION", "3.5.0"}})),
            "3.5.0");
  // An empty version is returned as an empty string and not as nullopt, so callers can tell it
  // from a variable that is not set.
  EXPECT_EQ(analytics::event::detect_terminal_version(environment_of({{"TERM_PROGRAM_VERSION", ""}})), "");
  EXPECT_EQ(analytics::event::detect_terminal_version(environment_of({})), std::nullopt);
  // The byte 0x80 can only continue a UTF-8 sequence, never start one, so this value is unreadable
  // and counts as absent.
  EXPECT_EQ(analytics::event::detect_terminal_version(environment_of({{"TERM_PROGRAM_VERSION", "\x80"}})),
            std::nullopt);
}

}  // namespace
