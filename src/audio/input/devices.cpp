/*
 * Supplies audio inputs and device lists from two replaceable functions, one making a backend and
 * one naming the host. Opening and listing each make a fresh backend and ask for the host again,
 * so nothing is shared between calls. An opened input takes ownership of its backend, while
 * listing drops its own on return.
 */
#include "audio/input/devices.hpp"

#include <utility>

#include "audio/engine/portaudio_backend.hpp"

namespace audio::input {

InputDevices InputDevices::portaudio() {
  // The host function loads the settings at each call, so a changed host applies from the next
  // open or list.
  return InputDevices{
      .make_backend = []() -> core::Result<std::unique_ptr<engine::AudioBackend>> {
        core::Result<std::unique_ptr<engine::PortAudioBackend>> backend = engine::PortAudioBackend::create();
        if (!backend) return core::fail(std::move(backend).error());
        return std::unique_ptr<engine::AudioBackend>(std::move(*backend));
      },
      .host = [] { return settings::SettingsConfig::load().audio.audio_host; },
  };
}

core::Result<std::unique_ptr<AudioInput>> InputDevices::open(const std::optional<std::string>& device_name,
                                                             const ChannelSelection& selection) const {
  core::Result<std::unique_ptr<engine::AudioBackend>> backend = make_backend();
  if (!backend) return core::fail(std::move(backend).error());
  return AudioInput::open(std::move(*backend), host(), device_name, selection);
}

core::Result<InputDeviceList> InputDevices::list() const {
  core::Result<std::unique_ptr<engine::AudioBackend>> backend = make_backend();
  if (!backend) return core::fail(std::move(backend).error());
  engine::AudioBackend& devices = **backend;
  // The host is resolved and selected before any device query, so the default and the list both
  // come from it.
  const settings::AudioHostChoice resolved = settings::platform_host(host(), devices.present_hosts());
  if (core::Result<void> used = devices.use_host(resolved); !used) return core::fail(std::move(used).error());

  InputDeviceList list;
  // Having no default input is not a failure; default_name just stays empty.
  if (std::optional<engine::InputDevice> fallback = devices.default_input_device()) list.default_name = fallback->name;
  core::Result<std::vector<engine::InputDevice>> inputs = devices.input_devices();
  if (!inputs) return core::fail(std::move(inputs).error());
  for (const engine::InputDevice& device : *inputs) {
    core::Result<engine::StreamConfig> config = devices.default_input_config(device);
    // A skipped device may still be the default, so default_name need not match an entry of the
    // list.
    if (config) list.devices.push_back(ListedInputDevice{device.name, config->channels});
  }
  return list;
}

}  // namespace audio::input
