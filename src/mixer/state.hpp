#pragma once
// MixerState: the main thread's record of the ten mixer channels: each
// channel's effect settings (the copy that the mixer controls push to the
// output player's parameter cells), volume, name, mute, solo and colour, the
// selected channel and the recent peak levels. The views draw it, the key
// handlers change it and the session file stores its persistent fields.
// Main thread only.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "audio/effects/param_ranges.hpp"
#include "audio/stems/types.hpp"
#include "core/error.hpp"
#include "json/node.hpp"
#include "json/read.hpp"
#include "json/write.hpp"
#include "mixer/channel_detail.hpp"

namespace mixer {

inline constexpr std::size_t kChannelCount = 10;

// One channel's mix record. The float fields use the units of the player's
// cells of the same names; their defaults are the player's.
struct ChannelMix {
  std::optional<std::size_t> duck_source;  // the channel whose level ducks this one
  float gain = audio::effects::kGainRange.default_value;
  float sat = audio::effects::kSatRange.default_value;
  float pan = audio::effects::kPanRange.default_value;
  float width = audio::effects::kWidthRange.default_value;
  float pitch = audio::effects::kPitchRange.default_value;
  float hpf = audio::effects::kHpfRange.default_value;
  float lpf = audio::effects::kLpfRange.default_value;
  float reverb = audio::effects::kReverbRange.default_value;
  float duck_amount = audio::effects::kDuckAmountRange.default_value;
  float duck_ratio = audio::effects::kDuckRatioRange.default_value;
  float duck_threshold = audio::effects::kDuckThresholdRange.default_value;
  float duck_attack = audio::effects::kDuckAttackRange.default_value;    // seconds
  float duck_release = audio::effects::kDuckReleaseRange.default_value;  // seconds
  audio::stems::StemType stem = audio::stems::StemType::All;
  SyncMultiple sync = SyncMultiple::Off;

  friend bool operator==(const ChannelMix&, const ChannelMix&) = default;
};

// A duck source as a channel index: a value of 10 or more (from a file, say)
// means none, so it can never index the meters.
std::optional<std::size_t> duck_source_from_index(std::optional<std::uint64_t> index);

inline constexpr float kDefaultVolume = 1.0f;

struct MixerState {
  using PeakTime = std::chrono::steady_clock::time_point;

  std::array<ChannelMix, kChannelCount> channels{};
  std::array<std::optional<std::string>, kChannelCount> names{};
  // Channel volumes: saved and restored with the session, not sent to the
  // player.
  std::array<float, kChannelCount> volumes = filled(kDefaultVolume);
  std::array<bool, kChannelCount> mutes{};
  std::array<bool, kChannelCount> solos{};
  std::array<std::optional<ChannelColor>, kChannelCount> colors{};  // none = Auto
  std::size_t selected_channel = 0;
  // The highest level seen recently and when it was set; maintained by the
  // interface tick, which resets a peak 2 seconds after it was set.
  std::array<float, kChannelCount> peak_levels{};
  std::array<std::optional<PeakTime>, kChannelCount> peak_times{};

  // What reaches the player's `muted` cell: the channel is muted, or some
  // channel is soloed and this one is not. REQUIRES: channel < 10.
  bool effective_mute(std::size_t channel) const;

  friend bool operator==(const MixerState&, const MixerState&) = default;

 private:
  static constexpr std::array<float, kChannelCount> filled(float value) {
    std::array<float, kChannelCount> values{};
    values.fill(value);
    return values;
  }
};

// JSON: the mixer's share of the session file, the 21 channel arrays from
// `mixer_volumes` to `channel_colors` in the session's key order (a float per
// channel for volume and each effect setting, then duck sources as an
// integer or null, sync and stem names, mute and solo flags, names as a
// string or null, colour names or null for Auto). The selected channel and
// the peaks are not stored.
//
// write_session_fields writes the 21 members into the caller's open object,
// ten elements each; a value that is not finite writes the setting's
// default. read_session_fields reads them through the caller's record: an
// absent key keeps the channels' defaults; a list of any length fills the
// first ten channels and leaves the rest at their defaults; a duck source of
// 10 or more becomes none. A bad element (an unknown colour name, a
// negative duck source, ...) fails the record with its error.
void write_session_fields(json::Writer& out, const MixerState& mixer);
void read_session_fields(json::Record& record, MixerState& mixer);

// The same fields as an object of their own.
core::Result<MixerState> read_json(const json::Node& node, json::Tag<MixerState>);
void write_json(json::Writer& out, const MixerState& mixer);

}  // namespace mixer
