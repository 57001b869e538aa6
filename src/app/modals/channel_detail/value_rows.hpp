#pragma once
// The Adjust and Reset of the editor's value rows (Gain to Release, Color,
// Source, Sync, Stems): single-precision steps and clamps, the player's
// setters and the analytics of each row. Internal to the channel editor's
// actions; main thread.

#include <cstddef>

#include "app/modals/channel_detail/channel_detail.hpp"

namespace app::modals::channel_detail {

// Adjusts (direction +1 or -1) or, without a direction, resets `row` of
// `channel`. Rows without a value change nothing here. REQUIRES: channel < 10.
void change_value_row(mixer::ChannelDetailControl row, std::optional<int> direction, std::size_t channel,
                      AppState& state, ChannelDetailResult& result);

}  // namespace app::modals::channel_detail
