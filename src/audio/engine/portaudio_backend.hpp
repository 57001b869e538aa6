#pragma once
// The PortAudio device backend (ALSA, and PulseAudio or PipeWire through it,
// and JACK on Linux; Core Audio on macOS), and the reference-counted hold on
// the PortAudio library that every user of it shares (the output and input
// streams).
//
// Before the library starts, the handlers through which ALSA and JACK print
// their diagnostics are replaced by ones that drop the text: those
// libraries write to the terminal on initialise, enumerate, open and close,
// and their handlers may run on the audio thread, where nothing may log.
//
// Threads: PortAudioLibrary and PortAudioBackend on the main thread; the
// stream's callback runs on PortAudio's audio thread.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audio/engine/backend.hpp"
#include "core/error.hpp"

namespace audio::engine {

// Holds PortAudio initialised; the last holder to go terminates it.
class PortAudioLibrary {
 public:
  // Initialises PortAudio for the first holder. Fails with
  // "Failed to initialize PortAudio: {}" and PortAudio's text.
  static core::Result<PortAudioLibrary> acquire();

  ~PortAudioLibrary();
  PortAudioLibrary(PortAudioLibrary&& other) noexcept;
  PortAudioLibrary& operator=(PortAudioLibrary&& other) noexcept;
  PortAudioLibrary(const PortAudioLibrary&) = delete;
  PortAudioLibrary& operator=(const PortAudioLibrary&) = delete;

 private:
  PortAudioLibrary() = default;
  void release() noexcept;
  bool held_ = false;
};

class PortAudioBackend final : public AudioBackend {
 public:
  // Starts on PortAudio's default host.
  static core::Result<std::unique_ptr<PortAudioBackend>> create();

  std::vector<settings::AudioHostChoice> present_hosts() const override;
  core::Result<void> use_host(settings::AudioHostChoice host) override;
  core::Result<std::vector<OutputDevice>> output_devices() const override;
  core::Result<std::vector<std::string>> device_names() const override;
  std::optional<OutputDevice> default_output_device() const override;
  // PortAudio reports a default rate and a largest channel count, but no
  // format: the default is that rate, at most 2 channels, f32.
  core::Result<StreamConfig> default_output_config(const OutputDevice& device) const override;
  // The default rate and channels with i32, i16, i8 and u8, then f32 at
  // 48,000 and 44,100 Hz; each only when PortAudio says it is supported.
  std::vector<StreamConfig> other_output_configs(const OutputDevice& device) const override;
  // Opens with PortAudio's unspecified buffer size and the device's default
  // low output latency, and starts the stream.
  core::Result<std::unique_ptr<OutputStream>> open_output_stream(const OutputDevice& device,
                                                                 const StreamConfig& config,
                                                                 StreamCallbacks& callbacks) override;

  core::Result<std::vector<InputDevice>> input_devices() const override;
  std::optional<InputDevice> default_input_device() const override;
  // The default rate, f32 and the device's largest input channel count; an
  // ALSA plug-in device (no "(hw:" in its name) gives at most 2.
  core::Result<StreamConfig> default_input_config(const InputDevice& device) const override;
  // Opens with PortAudio's unspecified buffer size and the device's default
  // low input latency, and starts the stream.
  core::Result<std::unique_ptr<InputStream>> open_input_stream(const InputDevice& device, const StreamConfig& config,
                                                               InputCallbacks& callbacks) override;

 private:
  PortAudioBackend(PortAudioLibrary library, int host) : library_(std::move(library)), host_(host) {}

  PortAudioLibrary library_;
  int host_;  // PortAudio's host API index
};

}  // namespace audio::engine
