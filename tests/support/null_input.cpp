/*
 * Builds a NullAudioSystem holding input-only devices from the test's list, and hands out openers
 * on that same system, so that what the test captures on it reaches whoever records through
 * devices().
 */
#include "support/null_input.hpp"

namespace test_support {

NullInputs NullInputs::create(const std::vector<NullInputDevice>& devices) {
  NullInputs inputs{audio::engine::NullAudioSystem::create()};
  std::vector<audio::engine::NullDevice> devices_to_list;
  for (const NullInputDevice& device : devices) {
    audio::engine::NullDevice listed;
    listed.name = device.name;
    listed.has_output = false;
    listed.input_channels = device.channels;
    listed.input_rate = device.rate;
    devices_to_list.push_back(std::move(listed));
  }
  inputs.system->set_devices(std::move(devices_to_list));
  inputs.system->set_default_device(std::nullopt);
  // An empty list leaves no default input; front() is evaluated only when there is a device.
  inputs.system->set_default_input_device(devices.empty() ? std::nullopt : std::optional(devices.front().name));
  return inputs;
}

audio::input::InputDevices NullInputs::devices() const {
  return audio::input::InputDevices{
      .make_backend = [system = system]() -> core::Result<std::unique_ptr<audio::engine::AudioBackend>> {
        return system->backend();
      },
      .host = [] { return settings::AudioHostChoice::Auto; },
  };
}

}  // namespace test_support
