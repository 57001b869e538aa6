#pragma once
// The mixer of the CREATE screen: the whole mixer in one pane (capture and
// details layouts) or one strip per channel (the mixer layout). For now
// empty boxes titled " Mixer " and " Channel {key} ". Main thread (drawing).

#include <cstddef>

#include "app/state.hpp"
#include "tui/buffer.hpp"
#include "tui/rect.hpp"

namespace ui::mixer {

void draw_mixer_channels(tui::Buffer& buffer, tui::Rect area, const app::AppState& state);

// One channel's strip; `selected` marks the mixer's selected channel.
void draw_fader_channel(tui::Buffer& buffer, tui::Rect area, std::size_t channel, const app::AppState& state,
                        bool selected);

}  // namespace ui::mixer
