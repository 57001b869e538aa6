/*
 * Copies mixer settings into the player's pads and works out which pads are silent. A channel's
 * mute depends on the solo flags of all channels, so each public function first scans those flags
 * and hands the answer down to the per-channel helpers. The two full passes differ only in what
 * they send: every setting with the mute, or the mute alone.
 */
#include "app/mixer_controls.hpp"

#include <algorithm>

namespace app::mixer_controls {
namespace {

bool any_soloed(const mixer::MixerState& mixer) {
  return std::ranges::any_of(mixer.solos, [](bool soloed) { return soloed; });
}

// A solo elsewhere silences the channel without touching its stored flag. With channel 2 soloed,
// channel 5 is muted; a channel that is both muted and soloed stays muted.
bool effective_mute(const mixer::MixerState& mixer, std::size_t channel, bool soloing) {
  return mixer.mutes[channel] || (soloing && !mixer.solos[channel]);
}

// Keeps the index inside the mixer's arrays: 12 reads the settings of channel 9.
std::size_t settings_channel(std::size_t channel) { return std::min(channel, mixer::kChannelCount - 1); }

void send_parameters(std::size_t pad, const mixer::ChannelMix& mix, audio::player::AudioPlayer& player) {
  player.set_pad_gain(pad, mix.gain);
  player.set_pad_sat(pad, mix.sat);
  player.set_pad_pan(pad, mix.pan);
  player.set_pad_width(pad, mix.width);
  player.set_pad_pitch(pad, mix.pitch);
  player.set_pad_hpf(pad, mix.hpf);
  player.set_pad_lpf(pad, mix.lpf);
  player.set_pad_reverb(pad, mix.reverb);
  player.set_pad_duck_source(pad, mix.duck_source);
  player.set_pad_duck_amount(pad, mix.duck_amount);
  player.set_pad_duck_ratio(pad, mix.duck_ratio);
  player.set_pad_duck_threshold(pad, mix.duck_threshold);
  player.set_pad_duck_attack(pad, mix.duck_attack);
  player.set_pad_duck_release(pad, mix.duck_release);
}

void sync_channel(std::size_t channel, const mixer::MixerState& mixer, audio::player::AudioPlayer& player,
                  bool soloing) {
  // Only the index for reading is clamped; the pad number goes to the player unchanged.
  const std::size_t source = settings_channel(channel);
  send_parameters(channel, mixer.channels[source], player);
  player.set_pad_muted(channel, effective_mute(mixer, source, soloing));
}

}  // namespace

void sync_channel_to_playback(std::size_t channel, const mixer::MixerState& mixer,
                              audio::player::AudioPlayer* player) {
  if (player == nullptr) return;
  sync_channel(channel, mixer, *player, any_soloed(mixer));
}

void sync_all_controls_to_playback(const mixer::MixerState& mixer, audio::player::AudioPlayer* player) {
  if (player == nullptr) return;
  const bool soloing = any_soloed(mixer);
  for (std::size_t channel = 0; channel < mixer::kChannelCount; ++channel) {
    sync_channel(channel, mixer, *player, soloing);
  }
}

void update_all_effective_mutes(const mixer::MixerState& mixer, audio::player::AudioPlayer* player) {
  if (player == nullptr) return;
  // Scanned once before the loop, since the answer is the same for every channel.
  const bool soloing = any_soloed(mixer);
  for (std::size_t channel = 0; channel < mixer::kChannelCount; ++channel) {
    player->set_pad_muted(channel, effective_mute(mixer, channel, soloing));
  }
}

}  // namespace app::mixer_controls
