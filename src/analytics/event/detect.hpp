#pragma once
// The detections behind the analytics context: what kind of installation this
// is, which terminal it runs in, that terminal's version and the keyboard
// layout. Each is a pure function of what it is given (the environment, the
// executable's path, a process runner), so tests feed it any situation;
// context.hpp runs each once per process with the real sources.
//
// Callable from any thread; detect_keyboard_layout runs an outside program
// and waits for it (at most platform::kKeyboardLayoutTimeLimit).

#include <optional>
#include <string>
#include <string_view>

#include "analytics/environment.hpp"
#include "platform/process.hpp"

namespace analytics::event {

// The terminal client reported inside the host application, whose embedded
// terminal view is no terminal of the table below.
inline constexpr std::string_view kHostAppTerminalClient = "velko_app";

// "macos_app_bundle" when VELKO_APP_BUNDLE is set (even to the empty text) or
// the executable lies inside an application bundle (".app/Contents/" in its
// path, invalid UTF-8 replaced); "binary" otherwise, and when the path is
// unknown.
std::string detect_app_type(const Environment& environment,
                            const std::optional<std::string>& executable_path);

// The first rule that matches: VELKO_APP_BUNDLE set gives the host
// application's client; TERM_PROGRAM set gives its entry in a fixed table
// ("iTerm.app" is "iterm2", ...) or "other", and nothing else is looked at;
// then KITTY_WINDOW_ID, GHOSTTY_RESOURCES_DIR, ALACRITTY_WINDOW_ID and
// WEZTERM_PANE name their terminals; last TERM containing "kitty" or
// "ghostty"; otherwise "unknown".
std::string detect_terminal_client(const Environment& environment);

// TERM_PROGRAM_VERSION when set.
std::optional<std::string> detect_terminal_version(const Environment& environment);

// platform::keyboard_layout with the home folder from HOME.
std::string detect_keyboard_layout(const Environment& environment, platform::ProcessRunner& runner);

}  // namespace analytics::event
