/*
 * Condenses a channel's pad, loop and ducking state into three flags, then maps each editor row to
 * the flag that decides its visibility.
 */
#include "app/modals/channel_detail/channel_facts.hpp"

namespace app::modals::channel_detail {

using mixer::ChannelDetailControl;

ChannelFacts channel_facts(const AppServices& services, std::size_t channel) {
  ChannelFacts facts;
  const auto& path = services.drum_pads.pad(channel).path;
  facts.has_file = path.has_value();
  // The && guards the dereference: without a file, neither the path nor the loop mode is read.
  facts.looping = facts.has_file && services.sample_types.get_loop_mode(*path).value_or(false);
  facts.ducking = services.mixer.channels[channel].duck_source.has_value();
  return facts;
}

bool is_shown(ChannelDetailControl control, const ChannelFacts& facts) {
  switch (control) {
    case ChannelDetailControl::Type:
    case ChannelDetailControl::Loop: return facts.has_file;
    // A true looping implies has_file, so these rows never appear without Type and Loop.
    case ChannelDetailControl::LoopEnd:
    case ChannelDetailControl::Sync: return facts.looping;
    case ChannelDetailControl::Amount:
    case ChannelDetailControl::Thresh:
    case ChannelDetailControl::Ratio:
    case ChannelDetailControl::Attack:
    case ChannelDetailControl::Release: return facts.ducking;
    // Rows not listed above do not depend on the facts.
    default: return true;
  }
}

bool stem_tool_needs_download(const AppServices& services) { return services.playback->stems().needs_download(); }

}  // namespace app::modals::channel_detail
