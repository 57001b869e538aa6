#pragma once
// The escape sequences the toolkit writes: cursor moves, screen clearing,
// cursor visibility and SGR colour and attribute changes. Appends into a
// string the caller keeps between frames, so a warmed-up frame allocates
// nothing.

#include <cstdint>
#include <string>
#include <string_view>

#include "tui/cell.hpp"
#include "tui/color.hpp"
#include "tui/style.hpp"

namespace tui::ansi {

inline constexpr std::string_view kHideCursor = "\x1b[?25l";
inline constexpr std::string_view kShowCursor = "\x1b[?25h";
inline constexpr std::string_view kClearScreen = "\x1b[2J";
inline constexpr std::string_view kResetAttributes = "\x1b[0m";

// The colours and modifiers the terminal is currently drawing with.
struct Pen {
  Color fg{};
  Color bg{};
  Color underline_color{};
  Modifier modifier = Modifier::None;
  friend constexpr bool operator==(const Pen&, const Pen&) = default;
};

// Moves the cursor to the 0-based column x, row y.
void append_move_to(std::string& out, std::uint16_t x, std::uint16_t y);

// Changes the terminal's pen from `from` to `to` with one SGR sequence (none
// when they are equal). Removing a modifier resets all attributes first, then
// sets everything `to` needs.
void append_pen_change(std::string& out, const Pen& from, const Pen& to);

}  // namespace tui::ansi
