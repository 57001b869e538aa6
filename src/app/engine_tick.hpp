#pragma once
// The loop and scene transport of the main loop's 2 ms engine tick, which
// runs after the tick's playback pump:
//   1. cued loop slots whose start instant has come begin to play, all from
//      one session-clock frame and one instant, and reach the loop-scheduler
//      in one batch;
//   2. the lowest fresh recording (or overdub begun without playback) that
//      has reached its quantized overrun limit is committed and loops;
//   3. the active scene stops when its cue has come; otherwise the lowest
//      other scene whose cue has come is launched. A queued switch thus
//      takes two ticks: the old scene stops, the next launches.
// The session position and the instant are each read once. Never fails.
// Main thread only.

#include "app/playback_port.hpp"

namespace app {

class AppState;

void advance_transport(AppState& state);
void advance_transport(AppState& state, PlaybackPort& playback);

}  // namespace app
