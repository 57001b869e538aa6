#pragma once
// The services record of the application state: the service handles and the
// models built from the saved session (file navigator, per-file settings,
// mixer, output history, the performance-effect command sender, ...). The
// start-up assembly builds it; `run` moves it whole into AppState, where it
// lives as the `services` member until the end.
//
// Members are declared in their fixed order, which is also the order in
// which they are released when the application state is destroyed; some
// send a final message to their thread as they go. C++ destroys members in
// reverse, so release() does it explicitly and the destructor calls it.
// Each later module adds its member at its place in the order and its line
// in release(). Main thread only.

#include <optional>

#include "fs/navigator.hpp"
#include "mixer/output_buffer.hpp"
#include "mixer/state.hpp"
#include "perform_fx/command.hpp"
#include "sample_type/state.hpp"

namespace app {

struct AppServices {
  // The other members start empty: no override, the mixer's defaults, an
  // empty output history, no command sender.
  explicit AppServices(fs::FsNavigator browser);
  ~AppServices() { release(); }

  AppServices(AppServices&&) = default;
  AppServices& operator=(AppServices&&) = default;
  AppServices(const AppServices&) = delete;
  AppServices& operator=(const AppServices&) = delete;

  // Releases the members that own a channel end or a worker, in declared
  // order. The plain models release nothing that anyone can see.
  void release();

  fs::FsNavigator navigator;                // the file browser
  sample_type::SampleTypeManager sample_types;  // per-file overrides
  mixer::MixerState mixer;                  // the ten channel strips; selected_channel is the selected pad
  mixer::ChannelOutputBuffer output_buffer;  // per-channel output history
  // A second handle on the output player's command sender; none without an
  // output player.
  std::optional<perform_fx::FxCommandSender> fx_command_tx;
};

}  // namespace app
