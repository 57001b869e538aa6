#pragma once
// What decides which rows the channel editor shows for a channel, read the
// same way by the editor's keys and by its drawing:
// - the pad holds a file;
// - that file plays as a loop (an unset loop mode reads as off, and a pad
//   without a file never loops);
// - a ducking source is set for the channel;
// and the stem tool's state as the editor sees it. Pure reads; main thread.

#include <cstddef>

#include "app/services.hpp"
#include "mixer/channel_detail.hpp"

namespace app::modals::channel_detail {

struct ChannelFacts {
  bool has_file = false;
  bool looping = false;
  bool ducking = false;
};

// REQUIRES: channel < 10.
ChannelFacts channel_facts(const AppServices& services, std::size_t channel);

// Whether the row of `control` is shown for a channel with these facts.
bool is_shown(mixer::ChannelDetailControl control, const ChannelFacts& facts);

// The stem tool still has to be installed. This reads the answer that the
// stem side holds (worked out when the stem service started, and again when
// a download of the tool finishes) and never looks at the file system:
// drawing asks it on every frame.
bool stem_tool_needs_download(const AppServices& services);

}  // namespace app::modals::channel_detail
