#pragma once
// The pads layer's keys: the pads screen in its root view and in its chop
// view (the browser and details panels have their own handler). Digits play
// pads or chops, Left and Right move between pads, `m` and `s` mute and solo
// the selected channel, `c` and `g` switch the chop view and the chop gate,
// `j` the pad jump, Enter opens the channel editor or the sound sources, Esc
// ends a take or leaves the chop view, Backspace asks to reset the channel.
// Main thread.

#include "app/handlers/disposition.hpp"
#include "app/state.hpp"
#include "term/key.hpp"

namespace app::handlers::pads {

// One key on the pads layer; `chop_view` tells which view the route shows.
// Consumed or not consumed; never an error.
KeyDisposition handle_pads(const term::KeyEvent& key, AppState& state, bool chop_view);

// Leaves the selected pad's chop view for its trim view, to place the chop
// markers anew: chop mode and the last chop are cleared, the pad's root view
// replaces the route, and when the trim view opens (the sample is decoded)
// the pad becomes the one the trim view returns to and the trim route is
// navigated to. Always consumed.
KeyDisposition rechop(AppState& state);

}  // namespace app::handlers::pads
