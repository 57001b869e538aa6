#pragma once
// The view switch while a loop slot is armed or records: the interface
// tick shows the pads view of the selected pad while some slot is busy, so
// the pads can be played into the take, and returns to the loops row at the
// slot that was busy last once no slot is. Main thread, once per interface
// tick.

#include "app/loops/namespace.hpp"

namespace app {
class AppState;
}

namespace app::loops {

// Busy slots are armed, armed for overdub, recording or overdubbing. The
// first tick that sees one turns chop mode off on every pad, leaves the chop
// view and the playing chop and replaces the route with "/pads/{}" of the
// selected pad; `recording_focus_slot` then follows the lowest busy slot.
// The first tick that sees none selects that slot and replaces the route
// with "/loops/{}" of it.
void follow_recording_focus(AppState& state);

}  // namespace app::loops
