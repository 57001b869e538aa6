#pragma once
// The interface tick's meter step: turns the output player's live values into
// what the mixer strips, the channel editor and the output history draw. In
// order: the pads' levels (sampled at most every 50 ms) and their peaks; the
// playing chop's end; the marks where a looping sample started over; one
// column of level and duck-reduction history; the 2-second peak hold.
// Main thread; never waits, never fails.

#include "app/state.hpp"

namespace app::channel_meters {

inline constexpr auto kLevelRefresh = std::chrono::milliseconds(50);
inline constexpr auto kPeakHold = std::chrono::seconds(2);

void update_channel_meters(AppState& state);

}  // namespace app::channel_meters
