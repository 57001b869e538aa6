#pragma once
// The device side of audio: an AudioBackend lists a host's output and input
// devices and their configurations and opens output streams, whose render
// thread calls back into StreamCallbacks for every buffer, and input
// streams, whose capture thread hands every recorded buffer to
// InputCallbacks. Two
// implementations: PortAudio (portaudio_backend.hpp) for real devices, and
// the null backend (null_backend.hpp), a device that tests and benchmarks
// drive by hand.
//
// Threads: an AudioBackend and its streams are used on the main thread.
// StreamCallbacks::render runs on the stream's render thread; `error` on
// the render thread or on a thread of the backend's choosing.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "audio/engine/sample_format.hpp"
#include "core/error.hpp"
#include "settings/config.hpp"

namespace audio::engine {

struct StreamConfig {
  std::uint16_t channels = 2;
  std::uint32_t sample_rate = 48'000;
  SampleFormat format = SampleFormat::F32;

  friend bool operator==(const StreamConfig&, const StreamConfig&) = default;
};

// "2 ch, 48000 Hz, f32".
std::string describe(const StreamConfig& config);

// An output device of the backend's current host.
struct OutputDevice {
  std::string name;
  std::size_t id = 0;  // the backend's own index

  friend bool operator==(const OutputDevice&, const OutputDevice&) = default;
};

// What went wrong with a running stream, as a kind the render thread can
// record without building a text.
enum class StreamErrorKind : std::uint8_t {
  DeviceNotAvailable,  // unplugged, or the stream stopped by itself
  BufferFailed,        // the output buffer could not be produced
};

std::string_view stream_error_text(StreamErrorKind kind);

class StreamCallbacks {
 public:
  virtual ~StreamCallbacks() = default;
  // Render thread: fill `frames` frames in the stream's configuration.
  virtual void render(std::byte* buffer, std::size_t frames) noexcept = 0;
  // Render thread: the backend could not produce this buffer; it must not
  // keep what it held (the device would play it again).
  virtual void render_failed(std::byte* buffer, std::size_t frames, StreamErrorKind kind) noexcept = 0;
  // Any thread: the stream failed or stopped.
  virtual void error(StreamErrorKind kind) noexcept = 0;
};

// An open output stream. Destroying it stops and closes it: no callback runs
// after the destructor has returned.
class OutputStream {
 public:
  virtual ~OutputStream() = default;
  virtual const StreamConfig& config() const noexcept = 0;
  // Main thread: notices a stream that has stopped without being asked to
  // and reports it once, through `error`, as DeviceNotAvailable.
  virtual void check_alive() = 0;
};

// An input device of the backend's current host.
struct InputDevice {
  std::string name;
  std::size_t id = 0;  // the backend's own index

  friend bool operator==(const InputDevice&, const InputDevice&) = default;
};

class InputCallbacks {
 public:
  virtual ~InputCallbacks() = default;
  // Capture thread: one recorded buffer of interleaved f32 samples in the
  // stream's channel count. Must not allocate, lock or wait.
  virtual void capture(std::span<const float> samples) noexcept = 0;
  // Any thread: the stream failed or stopped.
  virtual void error(StreamErrorKind kind) noexcept = 0;
};

// An open input stream, always f32. Destroying it stops and closes it: no
// callback runs after the destructor has returned.
class InputStream {
 public:
  virtual ~InputStream() = default;
  virtual const StreamConfig& config() const noexcept = 0;
  // Main thread: notices a stream that has stopped without being asked to
  // and reports it once, through `error`, as DeviceNotAvailable.
  virtual void check_alive() = 0;
};

class AudioBackend {
 public:
  virtual ~AudioBackend() = default;

  // The hosts this machine offers besides the default one (for
  // settings::platform_host).
  virtual std::vector<settings::AudioHostChoice> present_hosts() const = 0;
  // Chooses the host for the calls below; Auto is the default host.
  virtual core::Result<void> use_host(settings::AudioHostChoice host) = 0;

  // Devices of the host with at least one output channel, in its order.
  virtual core::Result<std::vector<OutputDevice>> output_devices() const = 0;
  // Names of every device of the host.
  virtual core::Result<std::vector<std::string>> device_names() const = 0;
  virtual std::optional<OutputDevice> default_output_device() const = 0;
  virtual core::Result<StreamConfig> default_output_config(const OutputDevice& device) const = 0;
  // Further configurations the device supports, in the order to try them.
  virtual std::vector<StreamConfig> other_output_configs(const OutputDevice& device) const = 0;

  // Opens and starts a stream; `callbacks` must outlive it.
  virtual core::Result<std::unique_ptr<OutputStream>> open_output_stream(const OutputDevice& device,
                                                                         const StreamConfig& config,
                                                                         StreamCallbacks& callbacks) = 0;

  // Devices of the host with at least one input channel, in its order.
  virtual core::Result<std::vector<InputDevice>> input_devices() const = 0;
  virtual std::optional<InputDevice> default_input_device() const = 0;
  // The device's own rate and channel count, f32.
  virtual core::Result<StreamConfig> default_input_config(const InputDevice& device) const = 0;
  // Opens and starts an input stream (f32 only); `callbacks` must outlive it.
  virtual core::Result<std::unique_ptr<InputStream>> open_input_stream(const InputDevice& device,
                                                                       const StreamConfig& config,
                                                                       InputCallbacks& callbacks) = 0;
};

}  // namespace audio::engine
