#pragma once
// Recording pad hits into loop slots: every pad or chop hit that the loop
// system takes (pad triggering calls this) lands in the slot that records,
// or starts the lowest armed slot's recording with it. Main thread only.

#include <cstdint>
#include <optional>

#include "app/loops/namespace.hpp"
#include "app/playback_port.hpp"

namespace app {
class AppState;
}

namespace app::loops {

// Stores the hit (velocity 127) in the lowest recording slot, at the time
// since its take began (frames at the manager's rate); an overdub wraps the
// time into its cycle and also hands the hit to the scheduler, quantized
// with the pad's or the slot's setting, so it sounds from the next cycle.
// With no slot recording, the lowest armed slot starts recording with this
// hit at time 0 (an armed overdub plays its loop from the session clock) and
// the cued loops start with it. Nothing when no slot records or is armed.
void record_trigger(std::uint8_t pad, std::optional<std::uint8_t> chop, AppState& state);
void record_trigger(std::uint8_t pad, std::optional<std::uint8_t> chop, AppState& state, PlaybackPort& playback);

}  // namespace app::loops
