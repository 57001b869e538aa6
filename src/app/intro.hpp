#pragma once
// The logo intro: the last moment of the start-up before the input thread
// starts. Each of the 44 pictures of the spinning logo is drawn over the
// first real frame of the interface (and any dialog already open), then the
// intro waits at most one interface period for a terminal event. A key event
// of any kind ends it at once and is consumed, so it reaches no key handler;
// other events are dropped. Without a key the intro lasts about 1.45 s.
// Main thread; reads the terminal's events itself.

#include <chrono>
#include <cstddef>

#include "app/state.hpp"
#include "core/error.hpp"
#include "term/event_source.hpp"
#include "tui/terminal.hpp"

namespace app::intro {

inline constexpr std::chrono::milliseconds kFramePeriod{33};

// Plays the intro and returns how many pictures it drew (44 when no key
// ended it). Fails with the terminal's error (drawing, waiting or reading).
[[nodiscard]] core::Result<std::size_t> play_logo_intro(tui::Terminal& terminal, term::EventSource& events,
                                                        AppState& state);

}  // namespace app::intro
