#include "audio/input/audio_input.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include <fmt/format.h>

#include "analytics/service/service.hpp"
#include "logging/log.hpp"

namespace audio::input {
namespace {

constexpr logging::Logger kLog{"velko_sampler::audio::input"};

// The samples of one frame that a selection delivers, as device channel
// indices; `count` is 0, 1 or 2.
struct Picked {
  std::array<int, 2> index{0, 0};
  std::size_t count = 0;
};

Picked picked_channels(const ChannelSelection& selection, std::uint16_t device_channels) {
  if (device_channels == 0) return {};
  if (const auto* mono = std::get_if<MonoChannel>(&selection)) {
    return Picked{{channel_index(mono->channel, device_channels), 0}, 1};
  }
  if (const auto* stereo = std::get_if<StereoChannels>(&selection)) {
    return Picked{{channel_index(stereo->left, device_channels), channel_index(stereo->right, device_channels)}, 2};
  }
  if (device_channels == 1) return Picked{{0, 0}, 1};
  return Picked{{0, 1}, 2};
}

core::Result<engine::InputDevice> find_device(const engine::AudioBackend& backend,
                                              const std::optional<std::string>& device_name) {
  if (!device_name) {
    std::optional<engine::InputDevice> device = backend.default_input_device();
    if (!device) return core::fail("no input device available");
    return *device;
  }
  core::Result<std::vector<engine::InputDevice>> devices = backend.input_devices();
  if (!devices) return core::fail(std::move(devices).error());
  // Byte for byte: names are never folded or trimmed.
  const auto found = std::ranges::find(*devices, *device_name, &engine::InputDevice::name);
  if (found == devices->end()) return core::fail(fmt::format("input device '{}' not found", *device_name));
  return *found;
}

}  // namespace

// What the capture thread and the main thread share.
struct AudioInput::Shared {
  std::atomic<bool> recording{false};
  std::atomic<bool> armed{false};
  std::atomic<std::uint32_t> level_bits{std::bit_cast<std::uint32_t>(0.0f)};
  std::atomic<std::uint64_t> lost_blocks{0};
  // 0: no error; else the StreamErrorKind plus one.
  std::atomic<std::uint8_t> error{0};
};

// The capture thread's side: picks the selected channels of each buffer,
// publishes its peak and, while a flag is set, fills pooled blocks.
class AudioInput::Callback final : public engine::InputCallbacks {
 public:
  Callback(std::shared_ptr<Shared> shared, engine::RealtimeReceiver<std::vector<float>> pool_rx,
           engine::RealtimeSender<std::vector<float>> full_tx, std::uint16_t device_channels, Picked picked)
      : shared_(std::move(shared)),
        pool_rx_(std::move(pool_rx)),
        full_tx_(std::move(full_tx)),
        device_channels_(device_channels),
        picked_(picked) {}

  void capture(std::span<const float> samples) noexcept override {
    const std::size_t frames = device_channels_ == 0 ? 0 : samples.size() / device_channels_;
    float peak = 0.0f;
    for_each_picked(samples, frames, [&peak](float sample) { peak = std::max(peak, std::fabs(sample)); });
    shared_->level_bits.store(std::bit_cast<std::uint32_t>(std::min(peak, 1.0f)), std::memory_order_release);

    const bool deliver =
        shared_->recording.load(std::memory_order_acquire) || shared_->armed.load(std::memory_order_acquire);
    if (!deliver || frames == 0) return;
    bool pool_dry = false;
    for_each_picked(samples, frames, [&](float sample) {
      if (pool_dry) return;
      if (!block_ || block_->size() == block_->capacity()) {
        send_block();
        if (!take_block()) {
          // The rest of this buffer is lost; the next buffer tries again.
          shared_->lost_blocks.fetch_add(1, std::memory_order_relaxed);
          pool_dry = true;
          return;
        }
      }
      block_->push_back(sample);
    });
    send_block();
  }

  void error(engine::StreamErrorKind kind) noexcept override {
    std::uint8_t none = 0;
    shared_->error.compare_exchange_strong(none, static_cast<std::uint8_t>(static_cast<std::uint8_t>(kind) + 1),
                                           std::memory_order_acq_rel);
  }

 private:
  // Calls `each` with every selected sample of the buffer's whole frames,
  // frame by frame. A NaN from the device would stay in every filter it
  // reaches when the take is played back: it counts and records as silence.
  template <typename Each>
  void for_each_picked(std::span<const float> samples, std::size_t frames, Each&& each) const noexcept {
    for (std::size_t frame = 0; frame < frames; ++frame) {
      const float* at = samples.data() + frame * device_channels_;
      for (std::size_t k = 0; k < picked_.count; ++k) {
        const float sample = at[picked_.index[k]];
        each(std::isnan(sample) ? 0.0f : sample);
      }
    }
  }

  // A block with room from the pool, unless one is kept already.
  bool take_block() noexcept {
    if (block_) return true;
    std::expected<std::vector<float>, engine::ChannelRecvError> taken = pool_rx_.try_recv();
    if (!taken) return false;
    block_.emplace(std::move(*taken));
    return true;
  }

  // Sends the current block when it holds samples. The queue's reserve
  // covers every pooled block, so a send fails only when the main thread's
  // end is gone; the block is then kept and reused rather than freed here.
  void send_block() noexcept {
    if (!block_ || block_->empty()) return;
    if (full_tx_.try_send(*block_)) {
      block_.reset();  // moved out: nothing to free
      return;
    }
    shared_->lost_blocks.fetch_add(1, std::memory_order_relaxed);
    block_->clear();
  }

  std::shared_ptr<Shared> shared_;
  engine::RealtimeReceiver<std::vector<float>> pool_rx_;
  engine::RealtimeSender<std::vector<float>> full_tx_;
  std::uint16_t device_channels_;
  Picked picked_;
  std::optional<std::vector<float>> block_;  // the block being filled
};

core::Result<std::unique_ptr<AudioInput>> AudioInput::open(std::unique_ptr<engine::AudioBackend> backend,
                                                          settings::AudioHostChoice host,
                                                          const std::optional<std::string>& device_name,
                                                          const ChannelSelection& selection) {
  const settings::AudioHostChoice resolved = settings::platform_host(host, backend->present_hosts());
  if (core::Result<void> used = backend->use_host(resolved); !used) return core::fail(std::move(used).error());

  core::Result<engine::InputDevice> device = find_device(*backend, device_name);
  if (!device) return core::fail(std::move(device).error());
  core::Result<engine::StreamConfig> config = backend->default_input_config(*device);
  if (!config) return core::fail(std::move(config).error());
  config->format = engine::SampleFormat::F32;

  std::unique_ptr<AudioInput> input(new AudioInput());
  input->device_name_ = device->name.empty() ? std::string("unknown") : device->name;
  input->sample_rate_ = config->sample_rate;
  input->device_channels_ = config->channels;
  input->selection_ = clamp_to_device(selection, config->channels);
  if (input->selection_ != selection) {
    kLog.warn("Channel selection {} exceeds device channel count ({}), clamped to {}", debug_form(selection),
              config->channels, debug_form(input->selection_));
  }
  input->channels_ = output_channels(input->selection_, config->channels);
  kLog.info("Audio input: {} @ {}Hz, {} device channels, selection: {}, output: {} channels", input->device_name_,
            input->sample_rate_, input->device_channels_, debug_form(input->selection_), input->channels_);

  input->shared_ = std::make_shared<Shared>();
  auto [pool_tx, pool_rx] = engine::realtime_channel<std::vector<float>>(kPoolBlocks);
  auto [full_tx, full_rx] = engine::realtime_channel<std::vector<float>>(kPoolBlocks);
  for (std::size_t i = 0; i < kPoolBlocks; ++i) {
    std::vector<float> block;
    block.reserve(kBlockSamples);
    pool_tx.send(std::move(block));
  }
  input->callback_ = std::make_unique<Callback>(input->shared_, std::move(pool_rx), std::move(full_tx),
                                                config->channels, picked_channels(input->selection_, config->channels));
  input->pool_tx_.emplace(std::move(pool_tx));
  input->full_rx_.emplace(std::move(full_rx));

  core::Result<std::unique_ptr<engine::InputStream>> stream =
      backend->open_input_stream(*device, *config, *input->callback_);
  if (!stream) return core::fail(std::move(stream).error());
  input->stream_ = std::move(*stream);
  input->backend_ = std::move(backend);
  return input;
}

AudioInput::~AudioInput() {
  stream_.reset();
  // The rest follows as members; no callback reaches them any more.
}

float AudioInput::level() const noexcept {
  return std::bit_cast<float>(shared_->level_bits.load(std::memory_order_acquire));
}

bool AudioInput::set_recording(bool on) noexcept { return shared_->recording.exchange(on, std::memory_order_acq_rel); }
bool AudioInput::set_armed(bool on) noexcept { return shared_->armed.exchange(on, std::memory_order_acq_rel); }
bool AudioInput::recording() const noexcept { return shared_->recording.load(std::memory_order_acquire); }
bool AudioInput::armed() const noexcept { return shared_->armed.load(std::memory_order_acquire); }

std::uint64_t AudioInput::lost_blocks() const noexcept {
  return shared_->lost_blocks.load(std::memory_order_relaxed);
}

bool AudioInput::report_stream_error() {
  if (stream_) stream_->check_alive();
  const std::uint8_t error = shared_->error.load(std::memory_order_acquire);
  if (error == 0 || error_reported_) return false;
  error_reported_ = true;
  const std::string_view text = engine::stream_error_text(static_cast<engine::StreamErrorKind>(error - 1));
  kLog.error("Input stream error: {}", text);
  analytics::service::capture_operation_error(text, "AudioInputError", "input_stream", "recording");
  return true;
}

}  // namespace audio::input
