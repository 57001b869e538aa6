#pragma once
// The screen beneath whatever shows now: the current route when it is a
// pads, loops or scenes route, else the newest such route of the history.
// Trim, channel and dialog routes (and the flatten view) take their layout
// and their focused row from it. Pure; main thread.

#include "app/route.hpp"
#include "app/router.hpp"

namespace ui {

// Null when neither the current route nor the history holds one. Valid
// until the location changes.
const app::Route* newest_slot_screen(const app::Location& location);

}  // namespace ui
