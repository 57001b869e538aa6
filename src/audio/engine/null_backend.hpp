#pragma once
// The null backend: an audio "device" that plays nothing by itself. Tests
// and benchmarks set up its devices and configurations, hand `backend()` to
// the output player, and then play the device's part: `render` pulls a
// buffer of any length through the open stream's callback on the calling
// thread (which thereby is the render thread), in the stream's format.
// Render failures and disconnects can be injected. Input works the same
// way: `capture` hands a recorded buffer to the open input stream's
// callback on the calling thread. Like a hardware device on Linux, a
// device opens one input stream at a time: a second open of the same
// device fails while the first is open. `capture` reaches the input stream
// opened last.
//
// Threads: set-up and inspection from any thread; `render` from one thread
// at a time. Closing the stream waits for a render in progress, so no
// callback runs after the stream is gone, as with a real device.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "audio/engine/backend.hpp"

namespace audio::engine {

struct NullDevice {
  std::string name;
  bool has_output = true;  // without output it is only among all device names
  // Its default output configuration, or the error reading it gives.
  core::Result<StreamConfig> default_config = StreamConfig{};
  std::vector<StreamConfig> other_configs;
  // Input channels at `input_rate`; 0: the device has no input.
  std::uint16_t input_channels = 0;
  std::uint32_t input_rate = 48'000;
};

class NullAudioSystem : public std::enable_shared_from_this<NullAudioSystem> {
 public:
  // One device "null" (2 ch, 48 kHz, f32), the default, on the default host.
  static std::shared_ptr<NullAudioSystem> create();

  // Set-up.
  void set_devices(std::vector<NullDevice> devices);
  void set_default_device(std::optional<std::string> name);
  void set_present_hosts(std::vector<settings::AudioHostChoice> hosts);
  void set_device_list_fails(bool fails);
  // Opening a stream in this configuration fails.
  void refuse(StreamConfig config);
  // The default input device (none: there is none).
  void set_default_input_device(std::optional<std::string> name);
  // Opening an input stream on the named device fails (true) or works again.
  void refuse_input(const std::string& device, bool refused = true);

  // A backend over this system; any number may exist.
  std::unique_ptr<AudioBackend> backend();

  // What the backends were asked.
  std::optional<settings::AudioHostChoice> host_used() const;
  std::vector<StreamConfig> open_attempts() const;
  bool stream_open() const;
  std::optional<StreamConfig> stream_config() const;
  std::optional<std::string> stream_device() const;

  // The device's part. Renders `frames` frames into `out` (which must hold
  // frames × channels × sample size bytes) through the open stream; false,
  // leaving `out` untouched, when no stream is open or it has stopped.
  bool render(std::size_t frames, std::span<std::byte> out);
  // The same into a new buffer; empty when nothing was rendered.
  std::vector<std::byte> render(std::size_t frames);
  // Renders and reads the buffer as samples of type T (the stream's format).
  template <typename T>
  std::vector<T> render_as(std::size_t frames) {
    const std::vector<std::byte> bytes = render(frames);
    std::vector<T> samples(bytes.size() / sizeof(T));
    if (!samples.empty()) std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(T));
    return samples;
  }
  // The next `count` buffers cannot be produced.
  void fail_next_renders(std::size_t count = 1);
  // The device goes away: the stream stops and reports DeviceNotAvailable
  // at once, as a platform listener would.
  void disconnect();
  // The stream stops without a word; the player's check notices it.
  void stop_silently();

  // The input side. `capture` hands `samples` (interleaved at the input
  // stream's channel count) to the open input stream; false when none is
  // open or it has stopped.
  bool capture(std::span<const float> samples);
  // The input device goes away: its stream stops and reports it at once.
  void disconnect_input();
  bool input_stream_open() const;
  std::optional<std::string> input_stream_device() const;
  std::optional<StreamConfig> input_stream_config() const;
  // Input streams opened so far.
  std::size_t input_opens() const;

 private:
  friend class NullBackend;
  friend class NullStream;
  friend class NullInputStream;
  struct Stream {
    StreamCallbacks* callbacks = nullptr;
    StreamConfig config;
    std::string device;
    bool running = true;
    bool stop_reported = false;
  };

  NullAudioSystem() = default;
  const NullDevice* find(std::size_t id) const;

  mutable std::mutex mutex_;  // guards everything below but the render path
  std::vector<NullDevice> devices_;
  std::optional<std::string> default_device_;
  std::vector<settings::AudioHostChoice> present_hosts_;
  bool device_list_fails_ = false;
  std::vector<StreamConfig> refused_;
  std::optional<settings::AudioHostChoice> host_used_;
  std::vector<StreamConfig> open_attempts_;

  // The open stream; render holds the mutex for the whole callback so that
  // closing waits for it.
  mutable std::mutex stream_mutex_;
  std::optional<Stream> stream_;
  std::size_t failing_renders_ = 0;

  std::optional<std::string> default_input_;  // guarded by mutex_
  std::vector<std::string> refused_inputs_;   // guarded by mutex_
  std::size_t input_opens_ = 0;               // guarded by mutex_
  struct Input {
    std::size_t id = 0;
    InputCallbacks* callbacks = nullptr;
    StreamConfig config;
    std::string device;
    bool running = true;
    bool stop_reported = false;
  };
  // The open input streams, oldest first; capture holds the mutex for the
  // whole callback.
  mutable std::mutex input_mutex_;
  std::vector<Input> inputs_;
  std::size_t next_input_id_ = 0;
  Input* current_input();  // the newest, or null; REQUIRES: input_mutex_ held
};

}  // namespace audio::engine
