#pragma once
// The quantize dialog's keys ("/quantize"). Every change of the grid, swing
// or shift is applied to the loop slot (or its track) at once: one undo
// step, re-sent to the loop scheduler, the unsaved flag set. Enter and Esc
// close it with a status line naming what was set. Main thread.

#include "app/handlers/disposition.hpp"
#include "app/playback_port.hpp"
#include "app/state.hpp"
#include "term/key.hpp"

namespace app::handlers::modals {

// Every key is consumed. Without the dialog's state the key only goes back.
// The first form auditions (Space) at the state's session clock.
KeyDisposition quantize(const term::KeyEvent& key, AppState& state);
KeyDisposition quantize(const term::KeyEvent& key, AppState& state, PlaybackPort& playback);

}  // namespace app::handlers::modals
