#pragma once
// The loop transport and the slot key: what the space bar, the loop slot
// digits and the MIDI transport actions do to the ten loop slots. Each
// operation reads "now" from the session clock once, drives the loop manager
// (which tells the loop-scheduler thread) and writes one status line. None
// fails. The first form of each takes the state's playback service; the
// second a PlaybackPort (tests). Main thread only.

#include <cstddef>

#include "app/loops/namespace.hpp"
#include "app/playback_port.hpp"

namespace app {
class AppState;
}

namespace app::loops {

// Stops the transport when a slot plays, else starts it; when nothing could
// start, stops every sample ("stopped all").
void toggle_transport(AppState& state);
void toggle_transport(AppState& state, PlaybackPort& playback);

// Plays the cued loops (cueing every stopped one first when none is cued)
// and starts the lowest armed overdub or else the lowest armed recording
// with them. False, changing nothing, when a slot already plays or there was
// nothing to start.
bool start_transport(AppState& state);
bool start_transport(AppState& state, PlaybackPort& playback);

// Every playing slot goes back to cued and all playback stops; nothing when
// no slot plays.
void stop_transport(AppState& state);
void stop_transport(AppState& state, PlaybackPort& playback);

// The slot key: arms an empty slot, cancels an arm, ends a recording or an
// overdub, or toggles playback, by the slot's state before the key. A slot
// above 9 does nothing.
void handle_loop_key(std::size_t slot, AppState& state);
void handle_loop_key(std::size_t slot, AppState& state, PlaybackPort& playback);

}  // namespace app::loops
