#include "support/null_input.hpp"

namespace test_support {

NullInputs NullInputs::create(const std::vector<NullInputSpec>& devices) {
  NullInputs inputs{audio::engine::NullAudioSystem::create()};
  std::vector<audio::engine::NullDeviceSpec> specs;
  for (const NullInputSpec& device : devices) {
    audio::engine::NullDeviceSpec spec;
    spec.name = device.name;
    spec.has_output = false;
    spec.input_channels = device.channels;
    spec.input_rate = device.rate;
    specs.push_back(std::move(spec));
  }
  inputs.system->set_devices(std::move(specs));
  inputs.system->set_default_device(std::nullopt);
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
