#pragma once
// Asking for the pads' stems ahead of their hits: after a stem selection
// changes and when new stems arrive. Main thread.

#include "app/state.hpp"

namespace app::pads {

// For pads 0 to 9 with a sample whose channel selects a stem, while the stem
// tool is available: asks the stem service for the stem unless the memory
// cache holds it (a use) or the pad is the one being separated.
void prewarm_stems_for_pads(AppState& state);

}  // namespace app::pads
