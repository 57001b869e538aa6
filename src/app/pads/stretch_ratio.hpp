#pragma once
// The tempo sync of pads: by which ratio a pad's sample is to be stretched
// so that it lasts its channel's sync multiple of the master loop's cycle,
// and, for a sample found to be a loop, which multiple of the cycle it is
// nearest to. Pad triggering, the loop replay and the playback pump pass the
// ratio to the playback service, which plays or makes the stretched copy.
// Arithmetic is single precision, as the stored ratios are. Main thread.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>

#include "audio/decode/decoded_audio.hpp"
#include "loops/manager.hpp"
#include "mixer/channel_detail.hpp"
#include "mixer/state.hpp"
#include "trim/points.hpp"

namespace app {
class AppState;
class PlaybackPort;
}  // namespace app

namespace app::pads {

// The ratio for `pad` (pads above 9 use channel 9's settings) playing
// `decoded` with `trim`: (1 + pitch) × (cycle seconds × the sync factor) ÷
// the sample's duration. None when the channel's sync is Off, the loop
// manager has no master slot, its cycle length or rate is 0, the audio is not
// decoded (null), the duration is not positive, or the ratio is not finite
// or lies within 0.01 of 1 (the pad plays unstretched).
std::optional<float> stretch_ratio_for(std::size_t pad, const audio::decode::DecodedAudio* decoded,
                                       const std::optional<trim::TrimPoints>& trim, const loops::LoopManager& loops,
                                       const mixer::MixerState& mixer);

// The same for the file at `path`, decoded audio from the state's playback
// service, or from `playback`.
std::optional<float> calculate_stretch_ratio(std::size_t pad, const std::filesystem::path& path,
                                             const std::optional<trim::TrimPoints>& trim, const AppState& state);
std::optional<float> calculate_stretch_ratio(std::size_t pad, const std::filesystem::path& path,
                                             const std::optional<trim::TrimPoints>& trim, const AppState& state,
                                             const PlaybackPort& playback);

// The duration in seconds of the played part of `decoded`: the whole file
// without trim points; else from the trim start (0 when none) to the trim end
// (the file's end when none), in frames at the file's rate. None for a rate
// of 0.
std::optional<float> sample_seconds(const audio::decode::DecodedAudio& decoded,
                                    const std::optional<trim::TrimPoints>& trim);

// The multiple among 1/16, 1/8, ..., 16 whose logarithm is nearest to the
// logarithm of `ratio`; on a tie the smaller multiple. A ratio below the
// smallest normal float, and NaN, count as that smallest value.
mixer::SyncMultiple nearest_sync_multiple(float ratio);

}  // namespace app::pads
