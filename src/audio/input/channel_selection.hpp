#pragma once
// Which channels of the audio input device a recording takes: the device's
// default layout, one channel as mono, or two channels as a stereo pair.
// Channel numbers count the device's channels from 1. The settings file
// stores the choice as `audio.input_channel`; the record dialog and the
// audio input build on these names, fields and the JSON form. Plain values;
// main thread.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/error.hpp"
#include "json/node.hpp"
#include "json/read.hpp"
#include "json/write.hpp"
#include "state/lenient.hpp"

namespace audio::input {

// No explicit choice: the first two channels as stereo, or the only one as mono.
struct DefaultChannels {
  friend bool operator==(const DefaultChannels&, const DefaultChannels&) = default;
};
struct MonoChannel {
  std::uint8_t channel = 1;
  friend bool operator==(const MonoChannel&, const MonoChannel&) = default;
};
struct StereoChannels {
  std::uint8_t left = 1;
  std::uint8_t right = 2;
  friend bool operator==(const StereoChannels&, const StereoChannels&) = default;
};

// In the order of the names below.
using ChannelSelection = std::variant<DefaultChannels, MonoChannel, StereoChannels>;

inline constexpr std::array<std::string_view, 3> kChannelSelectionNames{"Default", "Mono", "Stereo"};

// JSON: "Default", {"Mono": n} or {"Stereo": [l, r]}; {"Default": null} is
// read too. "Mono" or "Stereo" as a bare string, a Stereo list without
// exactly two u8 numbers, or a wrong type is an error; an unknown name reads
// as Default with a note.
[[nodiscard]] core::Result<ChannelSelection> read_channel_selection(const json::Node& node, state::ReadNotes& notes);
void write_json(json::Writer& out, const ChannelSelection& selection);

// The interface text: "Default", "Mono 2", "Stereo 3-4".
std::string display(const ChannelSelection& selection);
// The form of log lines: "Default", "Mono(2)", "Stereo(3, 4)".
std::string debug_form(const ChannelSelection& selection);

// What a device of `device_channels` channels offers, in this order:
// Default, Mono 1 to Mono n, then Stereo 1-2, 3-4, ... (an odd last channel
// gets no pair).
std::vector<ChannelSelection> options_for_channels(std::uint16_t device_channels);

// `selection` limited to a device of `device_channels` channels: every
// channel number becomes min(c, max(n, 1)); without channels, Default.
ChannelSelection clamp_to_device(const ChannelSelection& selection, std::uint16_t device_channels);

// The channels a selection delivers: Default gives min(c, 2), Mono 1, Stereo 2.
std::uint16_t output_channels(const ChannelSelection& selection, std::uint16_t device_channels);

// The 0-based device channel that channel number `number` (counted from 1)
// reads on a device of `device_channels` channels: min(c - 1, number - 1),
// with number 0 taken as 1 and a device without channels taken as one.
int channel_index(std::uint8_t number, std::uint16_t device_channels);

}  // namespace audio::input
