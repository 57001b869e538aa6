#pragma once
// The input-device picker of the recorder view: the host's input devices
// with their channel counts, the channel selections the chosen device
// offers, the two selections and which column has the arrow keys. The
// recorder's key handler opens, moves and applies it; the frame draws it
// over the dimmed recorder view. Main thread.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "audio/input/channel_selection.hpp"

namespace app {
class AppState;
}

namespace app::modals::input_device {

struct InputDeviceEntry {
  std::string name;
  std::uint16_t channels = 0;
  bool is_default = false;  // the system's default input

  friend bool operator==(const InputDeviceEntry&, const InputDeviceEntry&) = default;
};

struct InputDeviceModalState {
  std::vector<InputDeviceEntry> devices;
  std::vector<audio::input::ChannelSelection> channel_options;
  std::size_t selected_device = 0;
  std::size_t selected_channel = 0;
  bool channel_focus = false;  // false: the device list has the arrow keys

  // The selected device's options (only Default without one); the first
  // option selected.
  void update_channel_options();
};

// Opens the picker (the second Enter in the recorder): the input devices
// of the settings' host, the system's default selected, its channel
// options, the device list focused.
void open_input_device_modal(AppState& state);
// Enter: opens the selected device with the selected channels. On success
// the view shows it, the settings keep it and the picker closes; on failure
// "Failed to change device: {}", the picker stays.
void apply_input_device(AppState& state);
// Esc: the picker closes.
void close_input_device_modal(AppState& state);

}  // namespace app::modals::input_device
