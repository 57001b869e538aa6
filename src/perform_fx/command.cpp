#include "perform_fx/command.hpp"

#include <utility>

namespace perform_fx {

FxChannels make_fx_channels() {
  auto [command_sender, command_receiver] = audio::engine::realtime_channel<FxCommand>(kFxCommandReserve);
  auto [status_sender, status_receiver] =
      audio::engine::realtime_channel<FxStatus>(kFxStatusCapacity, kFxStatusCapacity);
  return FxChannels{std::move(command_sender), std::move(command_receiver), std::move(status_sender),
                    std::move(status_receiver)};
}

}  // namespace perform_fx
