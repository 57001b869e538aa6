#pragma once
// Step 15 of the interface tick: what the master bus reported since the
// last tick. The newest status replaces `ui.fx_status` (a tick without one
// leaves it); the incidents the bus could not log on its own thread are
// logged here: an effect removed for non-finite output (error) and a
// trigger dropped because the pending list was full (warning). Main thread.

#include "app/state.hpp"

namespace app {

void take_fx_reports(AppState& state);

}  // namespace app
