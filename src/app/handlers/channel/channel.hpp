#pragma once
// The keys of the channel editor's routes ("/channel/{}" and its chop form):
// a pure key map from the key, the editor's state, the route and two flags
// to a ChannelDetailAction, the row stepping of Up and Down past the rows
// the route's pad does not show, and the route handler that runs the action
// and then the steps that follow it (trigger, stems, channel switch, route
// change, dialogs, chop-view route). Main thread.

#include <filesystem>
#include <optional>

#include "app/handlers/disposition.hpp"
#include "app/modals/channel_detail/channel_detail.hpp"
#include "app/modals/channel_detail/channel_facts.hpp"
#include "app/route.hpp"
#include "mixer/channel_detail.hpp"
#include "term/key.hpp"

namespace app {
class AppState;
}

namespace app::handlers::channel {

struct KeyFlags {
  bool chop_mode = false;  // ui.chop_view
  bool pad_jump = false;   // the session's pad-jump setting
  std::optional<std::filesystem::path> sample;  // the editor's pad's file
};

// The action of `key`; None with the editor closed. Up and Down map to None
// (the selection moves without an action, see step_selection).
::app::modals::channel_detail::ChannelDetailAction map_key(const term::KeyEvent& key,
                                                    const std::optional<mixer::ChannelDetailState>& editor,
                                                    const Route::Channel& route, const KeyFlags& flags);

// The row after (`forward`) or before `from` that is shown for these facts.
// File, Name and Colour are always shown, so this ends within one cycle.
mixer::ChannelDetailControl step_selection(mixer::ChannelDetailControl from, bool forward,
                                           const ::app::modals::channel_detail::ChannelFacts& facts);

// The route handler: maps the key, moves the selection for Up and Down,
// runs the action and the steps after it. Always consumed.
KeyDisposition channel(const term::KeyEvent& key, const Route::Channel& route, AppState& state);

}  // namespace app::handlers::channel
