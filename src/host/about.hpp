#pragma once
// The host application's names and fixed texts: its identity on the session
// bus, its window, its menu and its About window.

#include <string_view>

#include "core/version.hpp"

namespace host {

inline constexpr std::string_view kApplicationName = "Velko Zuzuzir";
// Under the project's reserved domain, so it can never name someone else's
// application on the bus.
inline constexpr std::string_view kApplicationId = "invalid.velko_zuzuzir.VelkoZuzuzir";
inline constexpr std::string_view kWindowTitle = kApplicationName;

inline constexpr std::string_view kAboutMenuItem = "About Velko Zuzuzir";
inline constexpr std::string_view kCheckForUpdatesMenuItem = "Check for Updates...";
// The application's actions, as the menu and the session bus name them.
inline constexpr std::string_view kAboutAction = "about";
inline constexpr std::string_view kCheckForUpdatesAction = "check-for-updates";

// The About window: the name, the version compiled in, and this line.
inline constexpr std::string_view kCredits = "A TUI-native sampler for terminal music creation";
inline constexpr std::string_view kApplicationVersion = core::kVersion;

// The terminal's font when the family is installed; else the terminal's own.
inline constexpr std::string_view kTerminalFontFamily = "Hack";
inline constexpr std::string_view kTerminalFont = "Hack 14";
inline constexpr int kTerminalMinimumWidth = 800;
inline constexpr int kTerminalMinimumHeight = 600;

}  // namespace host
