#pragma once
// The tutorial's progress as the application notices it: the check that
// passes steps whose condition holds after a key press, a MIDI action, a
// finished bounce or a milestone, the fireworks that greet the last step,
// and the interface tick's loop milestones. Main thread only.

#include <array>
#include <cstddef>
#include <cstdint>

#include <string_view>

#include "app/celebration.hpp"
#include "fs/file_system.hpp"

namespace app {
class AppState;
}

namespace app::onboarding {

// Room reserved for the sparks: six bursts of 24, most of which die before
// the last burst.
inline constexpr std::size_t kCelebrationCapacity = 144;
inline constexpr std::size_t kParticlesPerBurst = 24;

struct Burst {
  std::uint64_t offset_ticks;  // ticks after the start at which it goes off
  double x;                    // percent of the area, from the left
  double y;                    // percent of the area, from the bottom
  std::uint32_t color;         // 0xRRGGBB
};

inline constexpr std::array<Burst, 6> kBursts{{
    {0, 50.0, 70.0, 0x00FFFF},
    {12, 25.0, 60.0, 0xFFFF00},
    {24, 75.0, 65.0, 0xFF00FF},
    {36, 50.0, 80.0, 0xFF0000},
    {48, 35.0, 75.0, 0x55FFFF},
    {60, 65.0, 70.0, 0xFFFF55},
}};

inline constexpr std::string_view kCompletedStatus = "Congratulations! You've completed the tutorial.";

// Passes every step whose condition holds for the current route and the
// stored counters, saving the settings through `files` once per step (a
// failed save is logged and the progress kept). Passing the last step
// starts the celebration. Nothing happens while the tutorial is not running.
void check_completion(AppState& state, const fs::FileSystem& files);

// A new celebration replaces any: no sparks yet, started now; the status
// congratulates and "onboarding_completed" is reported.
void start_celebration(AppState& state);

// The interface tick's step for the fireworks at tick `now`: bursts whose
// time has come go off, every spark moves and falls, and the sparks whose
// lifetime has passed go (the others keep their order).
void advance_celebration(Celebration& celebration, std::uint64_t now);

// The interface tick's loop milestones, each applied once per raise: the
// first completed loop is recorded in the analytics settings; every
// completed loop counts in the tutorial and runs the check.
void apply_first_loop_milestone(AppState& state, const fs::FileSystem& files = fs::os_file_system());
void apply_loop_completed(AppState& state, const fs::FileSystem& files = fs::os_file_system());

}  // namespace app::onboarding
