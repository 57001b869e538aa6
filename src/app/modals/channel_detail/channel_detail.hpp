#pragma once
// The channel editor's actions: what a key on "/channel/{}" asks for
// (ChannelDetailAction) and running one against the application state
// (handle_channel_detail_action), which changes the stored settings, the
// output player's pad chain (when a player exists) and the editor's state,
// and reports in a ChannelDetailResult what the route handler does after it:
// trigger a pad or chop, prepare stems, switch the route's channel, change
// the route, open a dialog. The key map itself lives in
// app/handlers/channel/. Main thread.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <variant>

#include "mixer/channel_detail.hpp"

namespace app {
class AppState;
}

namespace app::modals::channel_detail {

namespace action {
struct None {
  friend bool operator==(const None&, const None&) = default;
};
struct Close {
  friend bool operator==(const Close&, const Close&) = default;
};
struct SwitchChannel {
  bool forward = true;
  friend bool operator==(const SwitchChannel&, const SwitchChannel&) = default;
};
struct ShowSampleFile {
  std::filesystem::path path;
  friend bool operator==(const ShowSampleFile&, const ShowSampleFile&) = default;
};
struct ChooseSample {
  std::size_t channel = 0;
  friend bool operator==(const ChooseSample&, const ChooseSample&) = default;
};
struct Adjust {
  mixer::ChannelDetailControl row = mixer::ChannelDetailControl::Gain;
  int direction = 1;  // +1 or -1
  friend bool operator==(const Adjust&, const Adjust&) = default;
};
struct Cycle {
  mixer::ChannelDetailControl row = mixer::ChannelDetailControl::Type;
  int direction = 1;
  friend bool operator==(const Cycle&, const Cycle&) = default;
};
struct Reset {
  mixer::ChannelDetailControl row = mixer::ChannelDetailControl::Gain;
  friend bool operator==(const Reset&, const Reset&) = default;
};
struct PlayPad {
  std::size_t pad = 0;
  friend bool operator==(const PlayPad&, const PlayPad&) = default;
};
struct PlayPadAndFollow {
  std::size_t pad = 0;
  friend bool operator==(const PlayPadAndFollow&, const PlayPadAndFollow&) = default;
};
struct PlayChop {
  std::size_t chop = 0;  // 0..9
  friend bool operator==(const PlayChop&, const PlayChop&) = default;
};
struct ToggleChopMode {
  friend bool operator==(const ToggleChopMode&, const ToggleChopMode&) = default;
};
struct ToggleTransport {
  friend bool operator==(const ToggleTransport&, const ToggleTransport&) = default;
};
struct ClearChannel {
  friend bool operator==(const ClearChannel&, const ClearChannel&) = default;
};
struct StartNameEdit {
  friend bool operator==(const StartNameEdit&, const StartNameEdit&) = default;
};
struct NameType {
  char32_t character = 0;
  friend bool operator==(const NameType&, const NameType&) = default;
};
struct NameBackspace {
  friend bool operator==(const NameBackspace&, const NameBackspace&) = default;
};
struct NameEditDone {
  friend bool operator==(const NameEditDone&, const NameEditDone&) = default;
};
}  // namespace action

using ChannelDetailAction =
    std::variant<action::None, action::Close, action::SwitchChannel, action::ShowSampleFile, action::ChooseSample,
                 action::Adjust, action::Cycle, action::Reset, action::PlayPad, action::PlayPadAndFollow,
                 action::PlayChop, action::ToggleChopMode, action::ToggleTransport, action::ClearChannel,
                 action::StartNameEdit, action::NameType, action::NameBackspace, action::NameEditDone>;

// Where the route goes after an action.
enum class RouteChange : std::uint8_t {
  None,
  Back,
  LayerDetails,  // the details view of the layer visited last
  LayerBrowser,  // the browser view of the layer visited last
};

struct ChannelDetailResult {
  std::optional<std::size_t> trigger_pad;
  std::optional<std::size_t> trigger_chop;    // a chop of the route's pad
  std::optional<std::size_t> switch_channel;  // the route's new channel
  bool prepare_stems = false;
  RouteChange route_change = RouteChange::None;
  bool confirm_prepared = false;          // the confirm dialog's texts and action are stored
  bool stem_install_requested = false;    // the stem tool's install dialog should open
  friend bool operator==(const ChannelDetailResult&, const ChannelDetailResult&) = default;
};

// Runs `action` for the open editor's channel. Without an open editor only
// Close, the plays and the transport act; the rest do nothing. Settings
// always change in the stored mixer state (and mark the project changed);
// the player's setter is called only when an output player exists.
ChannelDetailResult handle_channel_detail_action(const ChannelDetailAction& action, AppState& state);

}  // namespace app::modals::channel_detail
