#pragma once
// The escape sequences the terminal session writes (CSI is ESC "[").

#include <string_view>

namespace term::seq {

// Keyboard-enhancement query followed by the primary device-attributes
// request, whose answer every terminal gives, so the wait can end early.
inline constexpr std::string_view kKeyboardQuery = "\x1b[?u\x1b[c";
inline constexpr std::string_view kEnterAlternateScreen = "\x1b[?1049h";
inline constexpr std::string_view kLeaveAlternateScreen = "\x1b[?1049l";
inline constexpr std::string_view kHideCursor = "\x1b[?25l";
inline constexpr std::string_view kShowCursor = "\x1b[?25h";
// Push flags 3: disambiguate escape codes (1) and report event types (2),
// which adds key repeats and releases.
inline constexpr std::string_view kPushKeyboardFlags = "\x1b[>3u";
inline constexpr std::string_view kPopKeyboardFlags = "\x1b[<1u";

}  // namespace term::seq
