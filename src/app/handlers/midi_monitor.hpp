#pragma once
// The keys of the MIDI tab's monitor view: Space pauses and resumes, `c`
// clears, `f` moves to the next filter, Up and Down scroll while paused.
// Every other key does nothing (the global layer counts it as consumed).
// Main thread.

#include <cstddef>

#include "app/state.hpp"
#include "term/key.hpp"

namespace app::handlers::midi_monitor {

// How far Up scrolls back: the rows of the view the keys assume.
inline constexpr std::ptrdiff_t kScrollRows = 20;

void handle_key(const term::KeyCode& code, AppState& state);

}  // namespace app::handlers::midi_monitor
