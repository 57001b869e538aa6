#pragma once
// Decoding every pad's sample ahead of its first hit: after start-up and
// after a project is loaded or a new one made. Main thread.

#include "app/state.hpp"

namespace app::pads {

// Asks for a full decode of each pad's file, pads 0 to 9 in order (the
// playback service skips files cached in full or being decoded), and pins
// the pads' files and the selection in the decoded-audio cache.
void prefetch_drum_pads(AppState& state);

}  // namespace app::pads
