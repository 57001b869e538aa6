#pragma once
// The mixer controls: copies the mixer's stored channel settings into the
// output player's pad effect chains. Used whenever the stored settings change
// wholesale (start-up, a new or loaded project, a finished bounce, a channel
// swap) and whenever mute or solo flags change; single edits in the channel
// editor set their one parameter directly. Without an output player every
// operation does nothing. Main thread only.

#include <cstddef>

#include "audio/player/audio_player.hpp"
#include "mixer/state.hpp"

namespace app::mixer_controls {

// Sends the settings of channel min(channel, 9) to the player's pad
// `channel` (the player ignores pads above 9): gain, saturation, pan, width,
// pitch, high-pass, low-pass, reverb, duck source, duck amount, ratio,
// threshold, attack and release in that order, then the effective mute.
void sync_channel_to_playback(std::size_t channel, const mixer::MixerState& mixer, audio::player::AudioPlayer* player);

// sync_channel_to_playback for channels 0 to 9 in order.
void sync_all_controls_to_playback(const mixer::MixerState& mixer, audio::player::AudioPlayer* player);

// Only the effective mutes, channels 0 to 9 in order: a channel is muted when
// its mute flag is set, or when some channel is soloed and it is not.
void update_all_effective_mutes(const mixer::MixerState& mixer, audio::player::AudioPlayer* player);

}  // namespace app::mixer_controls
