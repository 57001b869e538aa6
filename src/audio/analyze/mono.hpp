#pragma once
// The down-mix that the loop detector and the heuristic classifier analyse.
// Pure; runs on whichever background thread decodes.

#include <cstdint>
#include <span>
#include <vector>

namespace audio::analyze {

// One value per frame of the interleaved `samples`: with one channel a copy of
// the input; otherwise each whole frame's channel samples added in channel
// order and divided by `channels`. A trailing partial frame is ignored.
// REQUIRES: channels >= 1.
std::vector<float> to_mono(std::span<const float> samples, std::uint16_t channels);

}  // namespace audio::analyze
