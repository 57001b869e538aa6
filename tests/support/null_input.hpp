#pragma once
// Input devices for tests and tools: a NullAudioSystem whose devices record
// (null_backend.hpp), and an opener of AudioInputs on it for the recording
// service. The test plays the device's part with `capture`, on its own
// thread.
//
//   auto inputs = test_support::NullInputs::create({{"Mic", 1}, {"Interface", 4}});
//   audio::recording::RecordingService service(dir, inputs.devices());
//   inputs.system->capture(samples);

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "audio/engine/null_backend.hpp"
#include "audio/input/devices.hpp"

namespace test_support {

struct NullInputDevice {
  std::string name;
  std::uint16_t channels = 2;
  std::uint32_t rate = 48'000;
};

struct NullInputs {
  // The devices in this order, the first one the default input.
  static NullInputs create(const std::vector<NullInputDevice>& devices);

  audio::input::InputDevices devices() const;

  std::shared_ptr<audio::engine::NullAudioSystem> system;
};

}  // namespace test_support
