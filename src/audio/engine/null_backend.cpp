/*
 * Plays the part of audio hardware in memory: device lists, refusals and failures are set through
 * NullAudioSystem, and rendering or capture runs on the calling thread when asked for. The backend
 * and each stream handle share ownership of one system, which holds the state. Opening a stream
 * stores a pointer to the caller's callbacks there, and destroying the handle removes it; in
 * between, render, capture and the disconnect calls go through that pointer. mutex_ guards the
 * device settings and logs, stream_mutex_ the single output stream, input_mutex_ the open inputs.
 * Where two are held together, input_mutex_ is taken before mutex_.
 */
#include "audio/engine/null_backend.hpp"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

namespace audio::engine {

// Handle whose lifetime is that of the open output stream. The stream's record sits in the system,
// and since a second open fails while it is there, the handle needs no id to find its own.
class NullStream final : public OutputStream {
 public:
  NullStream(std::shared_ptr<NullAudioSystem> system, StreamConfig config)
      : system_(std::move(system)), config_(config) {}
  ~NullStream() override {
    // Render calls its callbacks under this same lock, so destruction on another thread waits for
    // a running callback to return. After that the system no longer holds the callbacks pointer;
    // until then the callbacks object must stay alive.
    std::lock_guard lock(system_->stream_mutex_);
    system_->stream_.reset();
  }

  const StreamConfig& config() const noexcept override { return config_; }

  void check_alive() override {
    std::lock_guard lock(system_->stream_mutex_);
    auto& stream = system_->stream_;
    // Each stop is reported once. A disconnect has already set stop_reported, so what is left to
    // find here is a stop made by stop_silently.
    if (!stream || stream->running || stream->stop_reported) return;
    stream->stop_reported = true;
    stream->callbacks->error(StreamErrorKind::DeviceNotAvailable);
  }

 private:
  std::shared_ptr<NullAudioSystem> system_;
  StreamConfig config_;
};

// Handle to one of possibly several open inputs. It finds its record by id because positions in
// inputs_ shift when another input closes.
class NullInputStream final : public InputStream {
 public:
  NullInputStream(std::shared_ptr<NullAudioSystem> system, StreamConfig config, std::size_t id)
      : system_(std::move(system)), config_(config), id_(id) {}
  ~NullInputStream() override {
    std::lock_guard lock(system_->input_mutex_);
    std::erase_if(system_->inputs_, [this](const NullAudioSystem::Input& input) { return input.id == id_; });
  }

  const StreamConfig& config() const noexcept override { return config_; }

  void check_alive() override {
    std::lock_guard lock(system_->input_mutex_);
    for (NullAudioSystem::Input& input : system_->inputs_) {
      if (input.id != id_ || input.running || input.stop_reported) continue;
      input.stop_reported = true;
      input.callbacks->error(StreamErrorKind::DeviceNotAvailable);
    }
  }

 private:
  std::shared_ptr<NullAudioSystem> system_;
  StreamConfig config_;
  std::size_t id_;
};

// Device ids handed out here are indices into the system's device list, so they go stale when
// set_devices replaces it: id 1 then means whatever is second in the new list.
class NullBackend final : public AudioBackend {
 public:
  explicit NullBackend(std::shared_ptr<NullAudioSystem> system) : system_(std::move(system)) {}

  std::vector<settings::AudioHostChoice> present_hosts() const override {
    std::lock_guard lock(system_->mutex_);
    return system_->present_hosts_;
  }

  core::Result<void> use_host(settings::AudioHostChoice host) override {
    std::lock_guard lock(system_->mutex_);
    system_->host_used_ = host;
    return {};
  }

  core::Result<std::vector<OutputDevice>> output_devices() const override {
    std::lock_guard lock(system_->mutex_);
    if (system_->device_list_fails_) return core::fail("Failed to list the null devices");
    std::vector<OutputDevice> devices;
    for (std::size_t i = 0; i < system_->devices_.size(); ++i) {
      if (system_->devices_[i].has_output) devices.push_back(OutputDevice{system_->devices_[i].name, i});
    }
    return devices;
  }

  core::Result<std::vector<std::string>> device_names() const override {
    std::lock_guard lock(system_->mutex_);
    if (system_->device_list_fails_) return core::fail("Failed to list the null devices");
    std::vector<std::string> names;
    for (const NullDevice& device : system_->devices_) names.push_back(device.name);
    return names;
  }

  // The default is stored as a name and looked up on each call. A name that matches no device, or
  // only one without output, gives nullopt; among duplicates the first match wins. The
  // list-failure switch is not consulted, so a default can be found even while listing fails.
  std::optional<OutputDevice> default_output_device() const override {
    std::lock_guard lock(system_->mutex_);
    if (!system_->default_device_) return std::nullopt;
    for (std::size_t i = 0; i < system_->devices_.size(); ++i) {
      const NullDevice& device = system_->devices_[i];
      if (device.has_output && device.name == *system_->default_device_) return OutputDevice{device.name, i};
    }
    return std::nullopt;
  }

  core::Result<StreamConfig> default_output_config(const OutputDevice& device) const override {
    std::lock_guard lock(system_->mutex_);
    const NullDevice* known_device = system_->find(device.id);
    if (known_device == nullptr) return core::fail(fmt::format("No null device {}", device.id));
    return known_device->default_config;
  }

  std::vector<StreamConfig> other_output_configs(const OutputDevice& device) const override {
    std::lock_guard lock(system_->mutex_);
    const NullDevice* known_device = system_->find(device.id);
    // An unknown id gives an empty list here, whereas default_output_config reports it as an
    // error.
    return known_device == nullptr ? std::vector<StreamConfig>{} : known_device->other_configs;
  }

  core::Result<std::unique_ptr<OutputStream>> open_output_stream(const OutputDevice& device,
                                                                 const StreamConfig& config,
                                                                 StreamCallbacks& callbacks) override {
    {
      // This scope ends before stream_mutex_ is taken, so opening an output does not hold both
      // locks at once.
      std::lock_guard lock(system_->mutex_);
      // Logged before any check, so open_attempts also shows the configurations that were refused
      // or that met an already open stream.
      system_->open_attempts_.push_back(config);
      if (std::ranges::find(system_->refused_, config) != system_->refused_.end()) {
        return core::fail(fmt::format("The null device refuses {}", describe(config)));
      }
    }
    std::lock_guard lock(system_->stream_mutex_);
    if (system_->stream_) return core::fail("The null device already has an open stream");
    // The callbacks are kept by address, not owned; config and device name are stored with the
    // stream, so a later set_devices leaves an open stream as it is.
    system_->stream_ = NullAudioSystem::Stream{&callbacks, config, device.name};
    return std::make_unique<NullStream>(system_, config);
  }

  core::Result<std::vector<InputDevice>> input_devices() const override {
    std::lock_guard lock(system_->mutex_);
    if (system_->device_list_fails_) return core::fail("Failed to list the null devices");
    std::vector<InputDevice> devices;
    for (std::size_t i = 0; i < system_->devices_.size(); ++i) {
      if (system_->devices_[i].input_channels > 0) devices.push_back(InputDevice{system_->devices_[i].name, i});
    }
    return devices;
  }

  std::optional<InputDevice> default_input_device() const override {
    std::lock_guard lock(system_->mutex_);
    if (!system_->default_input_) return std::nullopt;
    for (std::size_t i = 0; i < system_->devices_.size(); ++i) {
      const NullDevice& device = system_->devices_[i];
      if (device.input_channels > 0 && device.name == *system_->default_input_) return InputDevice{device.name, i};
    }
    return std::nullopt;
  }

  core::Result<StreamConfig> default_input_config(const InputDevice& device) const override {
    std::lock_guard lock(system_->mutex_);
    const NullDevice* known_device = system_->find(device.id);
    if (known_device == nullptr || known_device->input_channels == 0) {
      return core::fail(fmt::format("No null input {}", device.id));
    }
    // The format is fixed to F32, the one format open_input_stream accepts, so this configuration
    // passes its format check.
    return StreamConfig{known_device->input_channels, known_device->input_rate, SampleFormat::F32};
  }

  core::Result<std::unique_ptr<InputStream>> open_input_stream(const InputDevice& device, const StreamConfig& config,
                                                               InputCallbacks& callbacks) override {
    {
      std::lock_guard lock(system_->mutex_);
      if (std::ranges::find(system_->refused_inputs_, device.name) != system_->refused_inputs_.end()) {
        return core::fail(fmt::format("The null input '{}' refuses to open", device.name));
      }
      if (config.format != SampleFormat::F32) return core::fail("The null input records f32 only");
    }
    std::lock_guard lock(system_->input_mutex_);
    // Several inputs may be open together, but one per device name; closing the handle frees the
    // name again.
    if (std::ranges::find(system_->inputs_, device.name, &NullAudioSystem::Input::device) != system_->inputs_.end()) {
      return core::fail(fmt::format("The null input '{}' is already open", device.name));
    }
    // Ids count up and are not taken from the list size: with inputs 0 and 1 open, closing 0 and
    // opening another gives 2, whereas the size would give 1 a second time.
    const std::size_t id = system_->next_input_id_++;
    system_->inputs_.push_back(NullAudioSystem::Input{id, &callbacks, config, device.name});
    {
      // The counter is read under mutex_, hence the second lock inside input_mutex_. Code that
      // took the two in the opposite order could deadlock with this. Only opens that got past
      // every refusal are counted.
      std::lock_guard count(system_->mutex_);
      ++system_->input_opens_;
    }
    return std::make_unique<NullInputStream>(system_, config, id);
  }

 private:
  std::shared_ptr<NullAudioSystem> system_;
};

std::shared_ptr<NullAudioSystem> NullAudioSystem::create() {
  std::shared_ptr<NullAudioSystem> system(new NullAudioSystem());
  system->devices_.push_back(NullDevice{"null", true, StreamConfig{}, {}});
  system->default_device_ = "null";
  return system;
}

void NullAudioSystem::set_devices(std::vector<NullDevice> devices) {
  std::lock_guard lock(mutex_);
  devices_ = std::move(devices);
}

void NullAudioSystem::set_default_device(std::optional<std::string> name) {
  std::lock_guard lock(mutex_);
  default_device_ = std::move(name);
}

void NullAudioSystem::set_present_hosts(std::vector<settings::AudioHostChoice> hosts) {
  std::lock_guard lock(mutex_);
  present_hosts_ = std::move(hosts);
}

void NullAudioSystem::set_device_list_fails(bool fails) {
  std::lock_guard lock(mutex_);
  device_list_fails_ = fails;
}

void NullAudioSystem::refuse(StreamConfig config) {
  std::lock_guard lock(mutex_);
  refused_.push_back(config);
}

std::unique_ptr<AudioBackend> NullAudioSystem::backend() {
  // shared_from_this needs the system to be owned by a shared_ptr already, as create arranges. The
  // backend then keeps the system alive even if the caller drops its own pointer.
  return std::make_unique<NullBackend>(shared_from_this());
}

std::optional<settings::AudioHostChoice> NullAudioSystem::host_used() const {
  std::lock_guard lock(mutex_);
  return host_used_;
}

std::vector<StreamConfig> NullAudioSystem::open_attempts() const {
  std::lock_guard lock(mutex_);
  return open_attempts_;
}

bool NullAudioSystem::stream_open() const {
  std::lock_guard lock(stream_mutex_);
  return stream_.has_value();
}

std::optional<StreamConfig> NullAudioSystem::stream_config() const {
  std::lock_guard lock(stream_mutex_);
  if (!stream_) return std::nullopt;
  return stream_->config;
}

std::optional<std::string> NullAudioSystem::stream_device() const {
  std::lock_guard lock(stream_mutex_);
  if (!stream_) return std::nullopt;
  return stream_->device;
}

bool NullAudioSystem::render(std::size_t frames, std::span<std::byte> out) {
  std::lock_guard lock(stream_mutex_);
  if (!stream_ || !stream_->running) return false;
  // For example, 480 frames of 2 channels at 4 bytes a sample need 3840 bytes. A larger buffer is
  // accepted and the callbacks are told the frame count, not its size.
  const std::size_t bytes = frames * stream_->config.channels * sample_bytes(stream_->config.format);
  if (out.size() < bytes) return false;
  // Reached only with a running stream and a big enough buffer, so a call that returned false
  // above uses up none of the requested failures. A failed render still returns true, because a
  // callback was made.
  if (failing_renders_ > 0) {
    --failing_renders_;
    stream_->callbacks->render_failed(out.data(), frames, StreamErrorKind::BufferFailed);
  } else {
    stream_->callbacks->render(out.data(), frames);
  }
  return true;
}

std::vector<std::byte> NullAudioSystem::render(std::size_t frames) {
  // The lock is released between this and the render below. If the stream closes, stops or comes
  // back with a bigger frame meanwhile, that render returns false and the result is empty.
  const std::optional<StreamConfig> config = stream_config();
  if (!config) return {};
  // Filled with a pattern no format's silence has, so an unwritten buffer shows.
  std::vector<std::byte> out(frames * config->channels * sample_bytes(config->format), std::byte{0x5A});
  if (!render(frames, out)) return {};
  return out;
}

void NullAudioSystem::fail_next_renders(std::size_t count) {
  std::lock_guard lock(stream_mutex_);
  // Counts add up: 2 and then 3 make the next five renders fail. What is left over carries on to a
  // stream opened later.
  failing_renders_ += count;
}

void NullAudioSystem::disconnect() {
  std::lock_guard lock(stream_mutex_);
  if (!stream_ || !stream_->running) return;
  stream_->running = false;
  // Set along with the error below, so a following check_alive does not report the same stop
  // again.
  stream_->stop_reported = true;
  stream_->callbacks->error(StreamErrorKind::DeviceNotAvailable);
}

void NullAudioSystem::stop_silently() {
  std::lock_guard lock(stream_mutex_);
  // No callback is made and stop_reported stays as it was, which leaves the error to the next
  // check_alive.
  if (stream_) stream_->running = false;
}

void NullAudioSystem::set_default_input_device(std::optional<std::string> name) {
  std::lock_guard lock(mutex_);
  default_input_ = std::move(name);
}

void NullAudioSystem::refuse_input(const std::string& device, bool refused) {
  std::lock_guard lock(mutex_);
  // Erasing first keeps a name in the list at most once, so refusing twice is undone by a single
  // call with false.
  std::erase(refused_inputs_, device);
  if (refused) refused_inputs_.push_back(device);
}

// The most recently opened input that is still open: after opening A and B this is B, and once B
// closes, A. Call it with input_mutex_ held and drop the pointer before unlocking, since opening
// or closing an input can move the elements.
NullAudioSystem::Input* NullAudioSystem::current_input() { return inputs_.empty() ? nullptr : &inputs_.back(); }

bool NullAudioSystem::capture(std::span<const float> samples) {
  std::lock_guard lock(input_mutex_);
  Input* input = current_input();
  // Only the newest input is looked at; if it has stopped, the samples are not passed to an older
  // one.
  if (input == nullptr || !input->running) return false;
  input->callbacks->capture(samples);
  return true;
}

void NullAudioSystem::disconnect_input() {
  std::lock_guard lock(input_mutex_);
  Input* input = current_input();
  if (input == nullptr || !input->running) return;
  input->running = false;
  input->stop_reported = true;
  input->callbacks->error(StreamErrorKind::DeviceNotAvailable);
}

bool NullAudioSystem::input_stream_open() const {
  std::lock_guard lock(input_mutex_);
  return !inputs_.empty();
}

std::optional<std::string> NullAudioSystem::input_stream_device() const {
  std::lock_guard lock(input_mutex_);
  if (inputs_.empty()) return std::nullopt;
  return inputs_.back().device;
}

std::optional<StreamConfig> NullAudioSystem::input_stream_config() const {
  std::lock_guard lock(input_mutex_);
  if (inputs_.empty()) return std::nullopt;
  return inputs_.back().config;
}

std::size_t NullAudioSystem::input_opens() const {
  std::lock_guard lock(mutex_);
  return input_opens_;
}

// Call with mutex_ held. The result points into devices_, so callers copy what they need before
// unlocking.
const NullDevice* NullAudioSystem::find(std::size_t id) const {
  return id < devices_.size() ? &devices_[id] : nullptr;
}

}  // namespace audio::engine
