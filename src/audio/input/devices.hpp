#pragma once
// Where audio inputs come from: a maker of device backends and the audio
// host to use, read again at every use (the settings may have changed).
// The recording service opens its inputs through it and the input-device
// picker lists the host's input devices with it. The program's form uses
// PortAudio on the host of config.json; tests and tools put a null
// backend's devices in its place. Main thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audio/engine/backend.hpp"
#include "audio/input/audio_input.hpp"
#include "audio/input/channel_selection.hpp"
#include "core/error.hpp"
#include "settings/config.hpp"

namespace audio::input {

// An input device as the picker lists it.
struct ListedInputDevice {
  std::string name;
  std::uint16_t channels = 0;  // from its default input configuration

  friend bool operator==(const ListedInputDevice&, const ListedInputDevice&) = default;
};

struct InputDeviceList {
  std::vector<ListedInputDevice> devices;  // in the host's order
  std::optional<std::string> default_name;  // the system's default input
};

struct InputDevices {
  std::function<core::Result<std::unique_ptr<engine::AudioBackend>>()> make_backend;
  std::function<settings::AudioHostChoice()> host;

  // PortAudio, on the audio host of config.json.
  static InputDevices portaudio();

  // AudioInput::open on a new backend.
  core::Result<std::unique_ptr<AudioInput>> open(const std::optional<std::string>& device_name,
                                                 const ChannelSelection& selection) const;
  // The host's input devices that report a default input configuration
  // (the others are left out), and the default input's name. Fails when
  // the backend cannot start or list its devices.
  core::Result<InputDeviceList> list() const;
};

}  // namespace audio::input
