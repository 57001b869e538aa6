#pragma once
// The busy spinner of the interface: one braille frame, advancing every two
// interface ticks through "⠋⠙⠹⠸⠼⠴⠦⠧⠇⠏". Pure; any thread.

#include <array>
#include <cstdint>
#include <string_view>

namespace ui {

inline constexpr std::array<std::string_view, 10> kSpinnerFrames{"⠋", "⠙", "⠹", "⠸", "⠼",
                                                                 "⠴", "⠦", "⠧", "⠇", "⠏"};

// Frame (tick_count / 2) mod 10.
constexpr std::string_view spinner_frame(std::uint64_t tick_count) {
  return kSpinnerFrames[(tick_count / 2) % kSpinnerFrames.size()];
}

}  // namespace ui
