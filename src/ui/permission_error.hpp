#pragma once
// The folder-permission screen: shown by the start-up instead of the program
// when the operating system refused access to the start folder. It names the
// folder, says how to grant access on this platform, and waits for R (retry
// the start-up) or Q / Escape (quit). It reads terminal events itself, on the
// main thread, before the input thread exists. Main thread.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "term/event_source.hpp"
#include "tui/frame.hpp"
#include "tui/terminal.hpp"

namespace ui::permission_error {

inline constexpr std::string_view kTitle = "Folder Access Required";
// The screen is drawn again this often while it waits, so that it follows a
// resize of the terminal.
inline constexpr std::chrono::milliseconds kRedrawPeriod{100};
// A shown path longer than this many bytes keeps only its end.
inline constexpr std::size_t kMaxPathBytes = 45;
inline constexpr std::size_t kKeptTailBytes = 42;

// The start folder as the screen shows it: decoded (invalid UTF-8 becomes
// U+FFFD), stripped of control characters, and when longer than 45 bytes
// "..." followed by at most its last 42 bytes, cut at a character boundary.
std::string shown_path(const std::filesystem::path& folder);

// Draws the whole screen for the already shortened `path`, in 256 colours
// when the terminal lacks true colour.
void render(tui::Frame& frame, std::string_view path);

enum class Answer : std::uint8_t { Retry, Quit };

// Shows the screen for `folder` until a key decides: r or R retries; q, Q or
// Escape quits. Any kind of key event counts (releases too) and modifiers
// are ignored; other keys and events only lead to a redraw. `quit_requested`
// is asked before every wait: true (a termination request from outside)
// answers quit as the user's Q would. Fails with the terminal's error
// (drawing, waiting or reading).
[[nodiscard]] core::Result<Answer> show(tui::Terminal& terminal, term::EventSource& events,
                                        const std::filesystem::path& folder,
                                        const std::function<bool()>& quit_requested = {});

}  // namespace ui::permission_error
