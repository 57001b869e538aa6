/*
 * Converts a channel choice to and from JSON, renders it as text and fits it to a device. A choice
 * read from JSON carries its numbers unchecked against hardware; clamp_to_device fits them once
 * the device is known, and output_channels then gives the width of the delivered blocks.
 * channel_index makes the step from numbers counted from 1 to positions counted from 0. The
 * functions keep no state between calls.
 */
#include "audio/input/channel_selection.hpp"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "json/variant.hpp"

namespace audio::input {

core::Result<ChannelSelection> read_channel_selection(const json::Node& node, state::ReadNotes& notes) {
  // Tested ahead of the strict read below, so a name outside the list ends as Default with a note
  // instead of an error.
  if (state::is_unknown_variant(node, kChannelSelectionNames)) {
    state::note_unknown(notes, node, kChannelSelectionNames[0]);
    return DefaultChannels{};
  }
  core::Result<json::Variant> variant = json::read_variant(node, kChannelSelectionNames);
  if (!variant) return core::fail(std::move(variant).error());
  // The index follows the order of kChannelSelectionNames, so reordering that array means
  // reordering these cases; `default` stands for Stereo at index 2.
  switch (variant->index()) {
    case 0:
      if (core::Result<void> unit = variant->unit(); !unit) return core::fail(std::move(unit).error());
      return DefaultChannels{};
    case 1: {
      core::Result<json::Node> payload = variant->payload();
      if (!payload) return core::fail(std::move(payload).error());
      core::Result<std::uint8_t> channel = json::read<std::uint8_t>(*payload);
      if (!channel) return core::fail(std::move(channel).error());
      // The number is kept as read: 0, or one above the device's count, is only limited later by
      // clamp_to_device.
      return MonoChannel{*channel};
    }
    default: {
      core::Result<json::Node> payload = variant->payload("tuple variant");
      if (!payload) return core::fail(std::move(payload).error());
      auto pair = json::read<std::pair<std::uint8_t, std::uint8_t>>(*payload);
      if (!pair) return core::fail(std::move(pair).error());
      return StereoChannels{pair->first, pair->second};
    }
  }
}

void write_json(json::Writer& out, const ChannelSelection& selection) {
  if (const auto* mono = std::get_if<MonoChannel>(&selection)) {
    json::write_variant(out, "Mono", mono->channel);
  } else if (const auto* stereo = std::get_if<StereoChannels>(&selection)) {
    json::write_variant(out, "Stereo", std::pair(stereo->left, stereo->right));
  } else {
    out.string("Default");
  }
}

std::string display(const ChannelSelection& selection) {
  if (const auto* mono = std::get_if<MonoChannel>(&selection)) return fmt::format("Mono {}", mono->channel);
  if (const auto* stereo = std::get_if<StereoChannels>(&selection)) {
    return fmt::format("Stereo {}-{}", stereo->left, stereo->right);
  }
  return "Default";
}

std::string debug_form(const ChannelSelection& selection) {
  if (const auto* mono = std::get_if<MonoChannel>(&selection)) return fmt::format("Mono({})", mono->channel);
  if (const auto* stereo = std::get_if<StereoChannels>(&selection)) {
    return fmt::format("Stereo({}, {})", stereo->left, stereo->right);
  }
  return "Default";
}

std::vector<ChannelSelection> options_for_channels(std::uint16_t device_channels) {
  // Channel numbers are u8: a device beyond 255 channels offers the first 255.
  const unsigned channels = std::min<unsigned>(device_channels, 255);
  std::vector<ChannelSelection> options{DefaultChannels{}};
  // The counter is wider than the u8 it fills: at 255 channels a u8 counter would wrap to 0 and
  // the loop would never end.
  for (unsigned n = 1; n <= channels; ++n) options.emplace_back(MonoChannel{static_cast<std::uint8_t>(n)});
  // Five channels give 1-2 and 3-4; at the cap of 255 the last pair is 253-254.
  for (unsigned left = 1; left + 1 <= channels; left += 2) {
    options.emplace_back(StereoChannels{static_cast<std::uint8_t>(left), static_cast<std::uint8_t>(left + 1)});
  }
  return options;
}

namespace {

// Needs at least one device channel, which the caller ensures: with none, the limit would win and
// give 0. On two channels, number 0 becomes 1 and 7 becomes 2.
std::uint8_t clamp_channel(std::uint8_t number, std::uint16_t device_channels) {
  const unsigned limit = std::min<unsigned>(device_channels, 255);
  return static_cast<std::uint8_t>(std::min<unsigned>(limit, std::max<unsigned>(number, 1)));
}

}  // namespace

ChannelSelection clamp_to_device(const ChannelSelection& selection, std::uint16_t device_channels) {
  if (device_channels == 0) return DefaultChannels{};
  if (const auto* mono = std::get_if<MonoChannel>(&selection)) {
    return MonoChannel{clamp_channel(mono->channel, device_channels)};
  }
  if (const auto* stereo = std::get_if<StereoChannels>(&selection)) {
    // Each side is limited on its own and the kind stays Stereo: 3-4 on a two-channel device
    // becomes 2-2, still delivered as two channels.
    return StereoChannels{clamp_channel(stereo->left, device_channels), clamp_channel(stereo->right, device_channels)};
  }
  return DefaultChannels{};
}

// Mono and Stereo answer by kind without looking at the device. A clamped selection is Default
// when the device has no channels, and so gives 0 here.
std::uint16_t output_channels(const ChannelSelection& selection, std::uint16_t device_channels) {
  if (std::holds_alternative<MonoChannel>(selection)) return 1;
  if (std::holds_alternative<StereoChannels>(selection)) return 2;
  return std::min<std::uint16_t>(device_channels, 2);
}

int channel_index(std::uint8_t number, std::uint16_t device_channels) {
  const int last = std::max<int>(device_channels, 1) - 1;
  const int wanted = std::max<int>(number, 1) - 1;
  // Number 5 on two channels: last is 1 and wanted is 4, so index 1 is read. The result stays
  // within the device even for a selection that was not clamped.
  return std::min(last, wanted);
}

}  // namespace audio::input
