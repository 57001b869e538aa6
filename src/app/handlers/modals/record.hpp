#pragma once
// The recorder view's keys ("/record"): one table per state of the
// recording service (idle, armed, recording, recorded), and the
// input-device picker's keys while it is open. Every key is consumed.
// Main thread.

#include "app/handlers/disposition.hpp"
#include "app/playback_port.hpp"
#include "app/state.hpp"
#include "term/key.hpp"

namespace app::handlers::modals {

// Without the view's state the key only goes back. The first form stops
// pads through the state's playback service.
KeyDisposition record(const term::KeyEvent& key, AppState& state);
KeyDisposition record(const term::KeyEvent& key, AppState& state, PlaybackPort& playback);

}  // namespace app::handlers::modals
