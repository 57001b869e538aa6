#pragma once
// Waveform levels for drawing a take or a preview: the loudest absolute
// sample of each of n equal chunks, capped at 1. The playback service asks
// for 256 bins of a fetched preview, the recorder view for 512 of its take.
// Pure; any thread.

#include <cstddef>
#include <span>
#include <vector>

namespace audio::recording {

// With at least n samples, chunk = size / n and bin i is the largest |s| in
// [i × chunk, (i + 1) × chunk), capped at 1; samples after the last whole
// chunk are ignored. Fewer than n samples give n zeros; n = 0 gives none.
std::vector<float> compute_waveform_bins(std::span<const float> samples, std::size_t bin_count);

}  // namespace audio::recording
