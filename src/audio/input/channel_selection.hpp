#pragma once
// Which channels of the audio input device a recording takes: the device's
// default layout, one channel as mono, or two channels as a stereo pair.
// Channel numbers count the device's channels from 1. The settings file
// stores the choice as `audio.input_channel`; the record dialog and the
// audio input build on these names, fields and the JSON form. Plain values;
// main thread.

#include <array>
#include <cstdint>
#include <string_view>
#include <variant>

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

}  // namespace audio::input
