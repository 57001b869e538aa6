#pragma once
// The user's keyboard layout as the operating system names it ("US", "ABC",
// "us", "de,us"), for the analytics context. macOS asks `defaults` for the
// current input source; Linux asks `setxkbmap -query`. Every failure gives
// "unknown": a missing program (no X tools, no display), a failure status, a
// child that outlives its time limit, output that is not UTF-8 or that lacks
// the answer.
//
// The probe runs an outside program and waits for it (at most
// kKeyboardLayoutTimeLimit): call it from a thread that may block that long.
// Both platforms' probes are built everywhere so that each can be tested with
// a fake runner; keyboard_layout() picks this platform's.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "platform/process.hpp"

namespace platform {

inline constexpr std::string_view kUnknownKeyboardLayout = "unknown";
// A layout query answers at once; a child that hangs (a stuck display
// connection) must not hold up start-up, so it is ended after this long.
inline constexpr std::chrono::milliseconds kKeyboardLayoutTimeLimit{std::chrono::seconds(2)};

// macOS: `defaults read $HOME/Library/Preferences/com.apple.HIToolbox
// AppleCurrentKeyboardLayoutInputSourceID`, trimmed, the part after the last
// "." ("com.apple.keylayout.US" gives "US"; an empty answer or one ending in
// "." gives the empty text). Without a home folder: "unknown".
std::string defaults_keyboard_layout(ProcessRunner& runner, const std::optional<std::string>& home);

// Linux: the trimmed value of the "layout:" line of `setxkbmap -query`.
std::string setxkbmap_keyboard_layout(ProcessRunner& runner);

// This platform's probe.
std::string keyboard_layout(ProcessRunner& runner, const std::optional<std::string>& home);

}  // namespace platform
