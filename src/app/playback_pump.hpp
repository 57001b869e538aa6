#pragma once
// The playback event pump: AppState::tick_playback drains the playback
// service's result channels once per interface tick, and
// AppState::handle_playback_events applies one list of events (the engine
// tick hands it the events of its own PlaybackService::tick). Both are
// declared with AppState. A finished decode records the detected sample
// type and loop, trims the leading silence of catalogue downloads, updates
// the details pane and clears the pads' missing marks; a failed decode of
// the selected file or of a pad's file is shown in the status line. Main
// thread; never blocks, never fails.

#include <cstddef>
#include <cstdint>
#include <span>

#include "app/state.hpp"

namespace app::playback_pump {

// The leading silence of a buffer in frames: the index of the first frame
// in which any sample reaches 0.001 in absolute value (NaN counts as
// silent); 0 for a buffer without such a frame or shorter than one frame.
// A channel count of 0 counts as 1.
std::uint64_t silent_lead_in_frames(std::span<const float> samples, std::uint16_t channels);

}  // namespace app::playback_pump
