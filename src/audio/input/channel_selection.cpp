#include "audio/input/channel_selection.hpp"

#include <utility>

#include "json/variant.hpp"

namespace audio::input {

core::Result<ChannelSelection> read_channel_selection(const json::Node& node, state::ReadNotes& notes) {
  if (state::is_unknown_variant(node, kChannelSelectionNames)) {
    state::note_unknown(notes, node, kChannelSelectionNames[0]);
    return DefaultChannels{};
  }
  core::Result<json::Variant> variant = json::read_variant(node, kChannelSelectionNames);
  if (!variant) return core::fail(std::move(variant).error());
  switch (variant->index()) {
    case 0:
      if (core::Result<void> unit = variant->unit(); !unit) return core::fail(std::move(unit).error());
      return DefaultChannels{};
    case 1: {
      core::Result<json::Node> payload = variant->payload();
      if (!payload) return core::fail(std::move(payload).error());
      core::Result<std::uint8_t> channel = json::read<std::uint8_t>(*payload);
      if (!channel) return core::fail(std::move(channel).error());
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

}  // namespace audio::input
