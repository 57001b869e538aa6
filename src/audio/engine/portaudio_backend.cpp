/*
 * Turns PortAudio's hosts, devices and streams into the engine's own interfaces for playing and
 * recording. A counted hold on the library comes first: the backend takes it on creation and keeps
 * it as a member, since the PortAudio calls below need an initialised library. Device lists and
 * defaults are read from the chosen host, and the ids they hand out are PortAudio's global device
 * indices, which the configuration and open methods take back. An opened stream passes PortAudio's
 * buffers straight to the caller's callbacks. An unexpected stop can be noticed by PortAudio's
 * finished callback or by the owner's check, so both go through one report that fires at most once
 * and is silenced when closing begins.
 */
#include "audio/engine/portaudio_backend.hpp"

#include <portaudio.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <mutex>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "core/saturating.hpp"
#include "platform/library_noise.hpp"


#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace audio::engine {
namespace {

PaError initialize_portaudio() {
#if defined(__SANITIZE_ADDRESS__)
  // ALSA's plugins keep a few start-up allocations for the life of the
  // process; they are the library's, not leaks of ours.
  __lsan::ScopedDisabler library_start_up;
#endif
  return Pa_Initialize();
}

// The process-wide count of PortAudioLibrary holders.
struct LibraryCount {
  // Held across initialising and terminating too, so a second holder waits until the library is
  // really up or really down.
  std::mutex mutex;
  int holders = 0;  // guarded by mutex
};

// The static local is built on first use, and C++ makes that construction safe against two threads
// arriving together.
LibraryCount& library_count() {
  static LibraryCount count;
  return count;
}

// Gives PortAudio's text for the code. An unanticipated host error has only a generic text, so the
// host's own message follows in parentheses when there is one.
std::string pa_error_text(PaError error) {
  std::string text = Pa_GetErrorText(error);
  if (error == paUnanticipatedHostError) {
    const PaHostErrorInfo* host = Pa_GetLastHostErrorInfo();
    if (host != nullptr && host->errorText != nullptr && host->errorText[0] != '\0') {
      text += fmt::format(" ({})", host->errorText);
    }
  }
  return text;
}

// Empty for a format with no PortAudio counterpart here: the support probe then answers no, and
// opening an output stream fails with a message.
std::optional<PaSampleFormat> pa_format(SampleFormat format) {
  switch (format) {
    case SampleFormat::F32:
      return paFloat32;
    case SampleFormat::I32:
      return paInt32;
    case SampleFormat::I16:
      return paInt16;
    case SampleFormat::I8:
      return paInt8;
    case SampleFormat::U8:
      return paUInt8;
    default:
      return std::nullopt;
  }
}

// Shared by the support probe and the real open, so that both ask PortAudio for the same thing.
PaStreamParameters output_parameters(const PaDeviceInfo& info, PaDeviceIndex device,
                                     const StreamConfig& config, PaSampleFormat format) {
  // The braces zero every field, which leaves the host-specific stream info null, as PortAudio
  // expects when there is none.
  PaStreamParameters parameters{};
  parameters.device = device;
  parameters.channelCount = config.channels;
  parameters.sampleFormat = format;
  parameters.suggestedLatency = info.defaultLowOutputLatency;
  return parameters;
}

// Asks PortAudio without opening anything. The null first argument means no input side, so only
// output is tested; any answer other than paFormatIsSupported is an error code and counts as no.
bool is_supported(PaDeviceIndex device, const StreamConfig& config) {
  const PaDeviceInfo* info = Pa_GetDeviceInfo(device);
  const std::optional<PaSampleFormat> format = pa_format(config.format);
  if (info == nullptr || !format) return false;
  const PaStreamParameters parameters = output_parameters(*info, device, config, *format);
  return Pa_IsFormatSupported(nullptr, &parameters, config.sample_rate) == paFormatIsSupported;
}

// Reports a stream that stopped without being asked to, once, and never
// after the stream's own close began. Shared by output and input streams.
class StopReport {
 public:
  // Must come before the stream is aborted: PortAudio may run the finished callback during the
  // close, and that callback must already find the flag set.
  void begin_close() noexcept { closing_.store(true, std::memory_order_release); }
  // The exchange returns the old value, so if the finished callback and the owner's check arrive
  // together, one reads false and reports while the other reads true and stays quiet. Once closing
  // has begun, the exchange is not reached at all.
  bool closing() const noexcept { return closing_.load(std::memory_order_acquire); }
  // True for the one caller that should report.
  bool claim() noexcept { return !closing() && !reported_.exchange(true, std::memory_order_acq_rel); }

 private:
  std::atomic<bool> closing_{false};
  std::atomic<bool> reported_{false};
};

// Closes `stream`: abort, not stop, since nothing queued needs to be heard,
// and no callback runs once these return.
void close_stream(PaStream* stream) {
  // Null when open was never called, or failed before PortAudio gave a stream.
  if (stream == nullptr) return;
  // The result is ignored: a stream that was opened but never started, or has already stopped,
  // makes the abort return an error and must still be closed.
  Pa_AbortStream(stream);
  Pa_CloseStream(stream);
}

// Opens and starts `stream` with the given callbacks; a stream that could
// not be opened stays null.
core::Result<void> start_stream(PaStream*& stream, const PaStreamParameters* input, const PaStreamParameters* output,
                                std::uint32_t rate, PaStreamCallback* on_buffer, PaStreamFinishedCallback* on_finished,
                                void* user) {
  // `stream` is the owner's member, so once this succeeds the owner's destructor closes it, even
  // if a later step fails.
  PaError error = Pa_OpenStream(&stream, input, output, rate, paFramesPerBufferUnspecified, paNoFlag, on_buffer, user);
  if (error != paNoError) {
    // Keeps close_stream from passing PortAudio a pointer that it never opened.
    stream = nullptr;
    return core::fail(pa_error_text(error));
  }
  // PortAudio accepts this callback only while the stream is stopped, so it has to be set before
  // the start.
  error = Pa_SetStreamFinishedCallback(stream, on_finished);
  if (error == paNoError) error = Pa_StartStream(stream);
  // The stream stays non-null here: it is open though not running, and the owner's destructor
  // still has to close it.
  if (error != paNoError) return core::fail(pa_error_text(error));
  return {};
}

// An output stream that lives from open to destruction. PortAudio holds its address as the
// callback's user pointer, so the object must stay where it is while the stream is open.
class PortAudioStream final : public OutputStream {
 public:
  PortAudioStream(StreamConfig config, StreamCallbacks& callbacks) : config_(config), callbacks_(callbacks) {}

  ~PortAudioStream() override {
    // This order matters: the flag first, then the close, or our own close would be reported as a
    // lost device.
    stop_.begin_close();
    close_stream(stream_);
  }

  core::Result<void> open(PaDeviceIndex device) {
    const PaDeviceInfo* info = Pa_GetDeviceInfo(device);
    const std::optional<PaSampleFormat> format = pa_format(config_.format);
    if (info == nullptr) return core::fail("The output device is gone");
    if (!format) return core::fail(fmt::format("PortAudio cannot play {}", format_name(config_.format)));
    const PaStreamParameters parameters = output_parameters(*info, device, config_, *format);
    // The audio thread may call on_buffer before this returns, so everything it uses is already
    // set by the constructor.
    return start_stream(stream_, nullptr, &parameters, config_.sample_rate, &PortAudioStream::on_buffer,
                        &PortAudioStream::on_finished, this);
  }

  const StreamConfig& config() const noexcept override { return config_; }

  void check_alive() override {
    // PortAudio answers 1 for active, 0 for inactive and a negative code on error; the last two
    // both count as stopped.
    if (stream_ != nullptr && Pa_IsStreamActive(stream_) != 1) report_stopped();
  }

 private:
  static int on_buffer(const void*, void* output, unsigned long frames, const PaStreamCallbackTimeInfo*,
                       PaStreamCallbackFlags, void* user) {
    // Underflow flags only say the callback was late; the player's stall
    // count measures that.
    auto* self = static_cast<PortAudioStream*>(user);
    // The buffer size was left unspecified at opening, so `frames` may differ from one call to the
    // next.
    self->callbacks_.render(static_cast<std::byte*>(output), frames);
    // The callback never ends the stream itself, so a finished stream means our own close or a
    // stop from outside.
    return paContinue;
  }

  // The stream ended: by our own close, or because the device went away.
  static void on_finished(void* user) { static_cast<PortAudioStream*>(user)->report_stopped(); }

  // Reached from PortAudio's finished callback and from check_alive, possibly on different
  // threads; the claim lets one of them through.
  void report_stopped() noexcept {
    if (stop_.claim()) callbacks_.error(StreamErrorKind::DeviceNotAvailable);
  }

  StreamConfig config_;
  // Borrowed, not owned: it must outlive this stream, because the audio thread uses it until the
  // destructor has closed the stream.
  StreamCallbacks& callbacks_;
  PaStream* stream_ = nullptr;
  StopReport stop_;
};

// The recording counterpart, with the same lifetime rules: a fixed address, borrowed callbacks,
// and the close flag set before closing.
class PortAudioInputStream final : public InputStream {
 public:
  PortAudioInputStream(StreamConfig config, InputCallbacks& callbacks) : config_(config), callbacks_(callbacks) {}

  ~PortAudioInputStream() override {
    stop_.begin_close();
    close_stream(stream_);
  }

  core::Result<void> open(PaDeviceIndex device) {
    const PaDeviceInfo* info = Pa_GetDeviceInfo(device);
    if (info == nullptr) return core::fail("The input device is gone");
    // on_buffer reads the buffer as floats, so another format would be misread; it is refused
    // before anything is opened.
    if (config_.format != SampleFormat::F32) return core::fail("Input streams record f32 only");
    PaStreamParameters parameters{};
    parameters.device = device;
    parameters.channelCount = config_.channels;
    parameters.sampleFormat = paFloat32;
    parameters.suggestedLatency = info->defaultLowInputLatency;
    return start_stream(stream_, &parameters, nullptr, config_.sample_rate, &PortAudioInputStream::on_buffer,
                        &PortAudioInputStream::on_finished, this);
  }

  const StreamConfig& config() const noexcept override { return config_; }

  void check_alive() override {
    if (stream_ != nullptr && Pa_IsStreamActive(stream_) != 1) report_stopped();
  }

 private:
  static int on_buffer(const void* input, void*, unsigned long frames, const PaStreamCallbackTimeInfo*,
                       PaStreamCallbackFlags, void* user) {
    auto* self = static_cast<PortAudioInputStream*>(user);
    // The span counts samples, not frames: 256 frames of 2 channels make 512. Without an input
    // buffer the count is 0, so the callback gets an empty span rather than a null pointer with a
    // length.
    const std::size_t count = input != nullptr ? static_cast<std::size_t>(frames) * self->config_.channels : 0;
    self->callbacks_.capture(std::span<const float>(static_cast<const float*>(input), count));
    return paContinue;
  }

  static void on_finished(void* user) { static_cast<PortAudioInputStream*>(user)->report_stopped(); }

  void report_stopped() noexcept {
    if (stop_.claim()) callbacks_.error(StreamErrorKind::DeviceNotAvailable);
  }

  StreamConfig config_;
  InputCallbacks& callbacks_;
  PaStream* stream_ = nullptr;
  StopReport stop_;
};

// Auto has no PortAudio type; use_host takes the empty result to mean the default host.
std::optional<PaHostApiTypeId> host_type(settings::AudioHostChoice host) {
  switch (host) {
    case settings::AudioHostChoice::Alsa:
      return paALSA;
    case settings::AudioHostChoice::Jack:
      return paJACK;
    case settings::AudioHostChoice::Auto:
      break;
  }
  return std::nullopt;
}

}  // namespace

// Only the first holder starts the library; later ones just raise the count. A failed start leaves
// the count at 0, so the next call tries again.
core::Result<PortAudioLibrary> PortAudioLibrary::acquire() {
  LibraryCount& count = library_count();
  std::lock_guard lock(count.mutex);
  if (count.holders == 0) {
    platform::silence_library_noise();
    const PaError error = initialize_portaudio();
    if (error != paNoError)
      return core::fail(fmt::format("Failed to initialize PortAudio: {}", pa_error_text(error)));
  }
  ++count.holders;
  PortAudioLibrary library;
  library.held_ = true;
  // Moving into the result clears the local's flag, so its destructor gives nothing back and the
  // count stays raised by one.
  return library;
}

PortAudioLibrary::~PortAudioLibrary() { release(); }

// The hold changes hands and the count does not move; `other` is left holding nothing.
PortAudioLibrary::PortAudioLibrary(PortAudioLibrary&& other) noexcept
    : held_(std::exchange(other.held_, false)) {}

PortAudioLibrary& PortAudioLibrary::operator=(PortAudioLibrary&& other) noexcept {
  // Without this check, assigning an object to itself would release its hold and leave it with
  // none.
  if (this != &other) {
    release();
    held_ = std::exchange(other.held_, false);
  }
  return *this;
}

// Does nothing for an object that is moved from or already released, so each hold is given back
// once.
void PortAudioLibrary::release() noexcept {
  if (!held_) return;
  held_ = false;
  LibraryCount& count = library_count();
  std::lock_guard lock(count.mutex);
  // Terminating happens under the lock, so an acquire on another thread cannot start the library
  // halfway through.
  if (--count.holders == 0) Pa_Terminate();
}

// The library must be held before the default host can be asked for. If there is no host, the
// local hold is released on the way out.
core::Result<std::unique_ptr<PortAudioBackend>> PortAudioBackend::create() {
  core::Result<PortAudioLibrary> library = PortAudioLibrary::acquire();
  if (!library) return core::fail(std::move(library).error());
  const PaHostApiIndex host = Pa_GetDefaultHostApi();
  // A negative index is a PortAudio error code, which is why it can be passed on as one.
  if (host < 0) return core::fail(fmt::format("No audio host available: {}", pa_error_text(host)));
  // Plain new, because the constructor is private and std::make_unique cannot reach it.
  return std::unique_ptr<PortAudioBackend>(new PortAudioBackend(std::move(*library), host));
}

// Lists hosts in PortAudio's order and skips types that have no choice of their own, such as Core
// Audio. A negative count, which is an error, ends the loop at once and gives an empty list.
std::vector<settings::AudioHostChoice> PortAudioBackend::present_hosts() const {
  std::vector<settings::AudioHostChoice> hosts;
  for (PaHostApiIndex i = 0; i < Pa_GetHostApiCount(); ++i) {
    const PaHostApiInfo* info = Pa_GetHostApiInfo(i);
    if (info == nullptr) continue;
    if (info->type == paALSA) hosts.push_back(settings::AudioHostChoice::Alsa);
    if (info->type == paJACK) hosts.push_back(settings::AudioHostChoice::Jack);
  }
  return hosts;
}

core::Result<void> PortAudioBackend::use_host(settings::AudioHostChoice host) {
  const std::optional<PaHostApiTypeId> type = host_type(host);
  const PaHostApiIndex index = type ? Pa_HostApiTypeIdToHostApiIndex(*type) : Pa_GetDefaultHostApi();
  if (index < 0) {
    return core::fail(
        fmt::format("Audio host {} is not available: {}", settings::label(host), pa_error_text(index)));
  }
  // Set only after the lookup succeeded, so a failed switch leaves the backend on its earlier
  // host.
  host_ = index;
  return {};
}

core::Result<std::vector<OutputDevice>> PortAudioBackend::output_devices() const {
  const PaHostApiInfo* host = Pa_GetHostApiInfo(host_);
  if (host == nullptr) return core::fail("Failed to read the audio host's devices");
  std::vector<OutputDevice> devices;
  for (int i = 0; i < host->deviceCount; ++i) {
    // `i` counts within this host, while PortAudio's other calls take a global index. A negative
    // result is an error and is dropped before it could be cast to an unsigned id.
    const PaDeviceIndex device = Pa_HostApiDeviceIndexToDeviceIndex(host_, i);
    const PaDeviceInfo* info = device >= 0 ? Pa_GetDeviceInfo(device) : nullptr;
    if (info != nullptr && info->maxOutputChannels > 0) {
      devices.push_back(OutputDevice{info->name, static_cast<std::size_t>(device)});
    }
  }
  return devices;
}

// Unlike output_devices, this keeps devices without output channels, so input-only devices are
// named too.
core::Result<std::vector<std::string>> PortAudioBackend::device_names() const {
  const PaHostApiInfo* host = Pa_GetHostApiInfo(host_);
  if (host == nullptr) return core::fail("Failed to read the audio host's devices");
  std::vector<std::string> names;
  for (int i = 0; i < host->deviceCount; ++i) {
    const PaDeviceIndex device = Pa_HostApiDeviceIndexToDeviceIndex(host_, i);
    const PaDeviceInfo* info = device >= 0 ? Pa_GetDeviceInfo(device) : nullptr;
    if (info != nullptr) names.emplace_back(info->name);
  }
  return names;
}

std::optional<OutputDevice> PortAudioBackend::default_output_device() const {
  const PaHostApiInfo* host = Pa_GetHostApiInfo(host_);
  // The host may exist and still have no default output, which PortAudio marks with paNoDevice.
  if (host == nullptr || host->defaultOutputDevice == paNoDevice) return std::nullopt;
  const PaDeviceInfo* info = Pa_GetDeviceInfo(host->defaultOutputDevice);
  if (info == nullptr || info->maxOutputChannels <= 0) return std::nullopt;
  return OutputDevice{info->name, static_cast<std::size_t>(host->defaultOutputDevice)};
}

core::Result<StreamConfig> PortAudioBackend::default_output_config(const OutputDevice& device) const {
  const PaDeviceInfo* info = Pa_GetDeviceInfo(static_cast<PaDeviceIndex>(device.id));
  // Written as a negated comparison so that a rate that is not a number is rejected along with
  // zero and negative ones.
  if (info == nullptr || info->maxOutputChannels <= 0 || !(info->defaultSampleRate > 0.0)) {
    return core::fail(fmt::format("Failed to read the default output configuration of '{}'", device.name));
  }
  StreamConfig config;
  config.sample_rate = core::saturating_round<std::uint32_t>(info->defaultSampleRate);
  // Capped before narrowing: a device reporting 32 channels gives 2, a mono device stays at 1.
  config.channels = static_cast<std::uint16_t>(std::min(info->maxOutputChannels, 2));
  config.format = SampleFormat::F32;
  return config;
}

// Builds candidates around the default and keeps those PortAudio accepts, in the order they were
// added. With a 48,000 Hz default there are five: four integer formats at that rate and f32 at
// 44,100. With 96,000 there are six.
std::vector<StreamConfig> PortAudioBackend::other_output_configs(const OutputDevice& device) const {
  const core::Result<StreamConfig> base = default_output_config(device);
  if (!base) return {};
  std::vector<StreamConfig> candidates;
  for (const SampleFormat format :
       {SampleFormat::I32, SampleFormat::I16, SampleFormat::I8, SampleFormat::U8}) {
    candidates.push_back(StreamConfig{base->channels, base->sample_rate, format});
  }
  for (const std::uint32_t rate : {48'000u, 44'100u}) {
    // f32 at the default rate is the default configuration itself, so it is not offered again.
    if (rate != base->sample_rate)
      candidates.push_back(StreamConfig{base->channels, rate, SampleFormat::F32});
  }
  const auto index = static_cast<PaDeviceIndex>(device.id);
  std::erase_if(candidates, [&](const StreamConfig& config) { return !is_supported(index, config); });
  return candidates;
}

core::Result<std::unique_ptr<OutputStream>> PortAudioBackend::open_output_stream(const OutputDevice& device,
                                                                                 const StreamConfig& config,
                                                                                 StreamCallbacks& callbacks) {
  auto stream = std::make_unique<PortAudioStream>(config, callbacks);
  core::Result<void> opened = stream->open(static_cast<PaDeviceIndex>(device.id));
  // Returning here destroys the stream object, whose destructor closes whatever had been opened.
  if (!opened) return core::fail(std::move(opened).error());
  return stream;
}

core::Result<std::vector<InputDevice>> PortAudioBackend::input_devices() const {
  const PaHostApiInfo* host = Pa_GetHostApiInfo(host_);
  if (host == nullptr) return core::fail("Failed to read the audio host's devices");
  std::vector<InputDevice> devices;
  for (int i = 0; i < host->deviceCount; ++i) {
    const PaDeviceIndex device = Pa_HostApiDeviceIndexToDeviceIndex(host_, i);
    const PaDeviceInfo* info = device >= 0 ? Pa_GetDeviceInfo(device) : nullptr;
    // A device with both directions appears in this list and in the output list under the same id.
    if (info != nullptr && info->maxInputChannels > 0) {
      devices.push_back(InputDevice{info->name, static_cast<std::size_t>(device)});
    }
  }
  return devices;
}

// Empty when the host cannot be read, names no default input, or names one without input channels.
std::optional<InputDevice> PortAudioBackend::default_input_device() const {
  const PaHostApiInfo* host = Pa_GetHostApiInfo(host_);
  if (host == nullptr || host->defaultInputDevice == paNoDevice) return std::nullopt;
  const PaDeviceInfo* info = Pa_GetDeviceInfo(host->defaultInputDevice);
  if (info == nullptr || info->maxInputChannels <= 0) return std::nullopt;
  return InputDevice{info->name, static_cast<std::size_t>(host->defaultInputDevice)};
}

core::Result<StreamConfig> PortAudioBackend::default_input_config(const InputDevice& device) const {
  const PaDeviceInfo* info = Pa_GetDeviceInfo(static_cast<PaDeviceIndex>(device.id));
  if (info == nullptr || info->maxInputChannels <= 0 || !(info->defaultSampleRate > 0.0)) {
    return core::fail(fmt::format("Failed to read the default input configuration of '{}'", device.name));
  }
  int channels = info->maxInputChannels;
  // ALSA's plug-in devices (pulse, default, dmix, ...) report dozens of
  // channels that they do not have; only the hardware devices name their
  // "(hw:" card. A plug-in records the first two.
  const PaHostApiInfo* host = Pa_GetHostApiInfo(info->hostApi);
  // A name containing "(hw:1,0)" counts as hardware and keeps its channel count; one called
  // "pulse" that reports 32 channels is cut to 2 below.
  const bool alsa_plugin = host != nullptr && host->type == paALSA && std::string_view(info->name).find("(hw:") ==
                                                                           std::string_view::npos;
  if (alsa_plugin) channels = std::min(channels, 2);
  StreamConfig config;
  config.sample_rate = core::saturating_round<std::uint32_t>(info->defaultSampleRate);
  // The limit is the largest 16-bit value; without it, 65,536 channels would wrap to 0.
  config.channels = static_cast<std::uint16_t>(std::min(channels, 65'535));
  config.format = SampleFormat::F32;
  return config;
}

core::Result<std::unique_ptr<InputStream>> PortAudioBackend::open_input_stream(const InputDevice& device,
                                                                               const StreamConfig& config,
                                                                               InputCallbacks& callbacks) {
  // Built on the heap before opening, because open gives PortAudio this address; returning the
  // pointer does not move the object.
  auto stream = std::make_unique<PortAudioInputStream>(config, callbacks);
  core::Result<void> opened = stream->open(static_cast<PaDeviceIndex>(device.id));
  if (!opened) return core::fail(std::move(opened).error());
  return stream;
}

}  // namespace audio::engine
