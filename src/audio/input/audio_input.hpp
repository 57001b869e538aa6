#pragma once
// The audio input device of recordings: one open input stream that runs for
// as long as the AudioInput lives and turns every recorded buffer into a
// block in the chosen channel layout (mono, or stereo picked from the
// device's channels). The loudest sample of the latest buffer is published
// always; the blocks themselves reach the main thread only while the
// recording service sets `recording` or `armed`.
//
// The capture callback never allocates, locks or waits:
// - blocks come from a pool of empty blocks reserved here; `drain` hands
//   each arrived block to the caller and puts it back into the pool;
// - a buffer that finds the pool empty loses its samples and counts the
//   loss (lost_blocks);
// - a stream error only sets an atomic; the main thread logs "Input stream
//   error: {}" and reports "AudioInputError" once, through
//   report_stream_error.
//
// Threads: everything here runs on the main thread but the capture
// callback, which runs on the backend's capture thread.

#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "audio/engine/backend.hpp"
#include "audio/engine/realtime_channel.hpp"
#include "audio/input/channel_selection.hpp"
#include "core/error.hpp"
#include "settings/config.hpp"

namespace audio::input {

class AudioInput {
 public:
  // Samples per pooled block; a longer buffer fills several blocks.
  static constexpr std::size_t kBlockSamples = 4096;
  // Blocks in the pool: over a second of 256-frame buffers between drains.
  static constexpr std::size_t kPoolBlocks = 256;

  // Opens the input on `backend`, which it keeps: with `device_name`, the
  // first input device of `host` whose name equals it byte for byte ("input
  // device '{}' not found" when none does); without, the host's default
  // input ("no input device available"). The stream runs in the device's
  // default configuration; `selection` is clamped to its channels, with a
  // warning when that changes it.
  [[nodiscard]] static core::Result<std::unique_ptr<AudioInput>> open(std::unique_ptr<engine::AudioBackend> backend,
                                                                      settings::AudioHostChoice host,
                                                                      const std::optional<std::string>& device_name,
                                                                      const ChannelSelection& selection);

  // Stops and closes the stream first, so no callback outlives the flags,
  // the level and the queues.
  ~AudioInput();
  AudioInput(const AudioInput&) = delete;
  AudioInput& operator=(const AudioInput&) = delete;

  const std::string& device_name() const noexcept { return device_name_; }
  std::uint32_t sample_rate() const noexcept { return sample_rate_; }
  // Channels of the delivered blocks: 1 or 2 (0 for a device without any).
  std::uint16_t channels() const noexcept { return channels_; }
  std::uint16_t device_channels() const noexcept { return device_channels_; }
  const ChannelSelection& selection() const noexcept { return selection_; }

  // The loudest magnitude of the latest buffer, 0 to 1.
  float level() const noexcept;
  // The delivery flags; each returns its previous value.
  bool set_recording(bool on) noexcept;
  bool set_armed(bool on) noexcept;
  bool recording() const noexcept;
  bool armed() const noexcept;
  // Blocks lost because the pool was empty (saturating).
  std::uint64_t lost_blocks() const noexcept;

  // Hands every block that arrived since the last call, in arrival order,
  // to `each(std::span<const float>)`, and returns the blocks to the pool.
  // Never blocks.
  template <typename Each>
  void drain(Each&& each) {
    while (true) {
      std::expected<std::vector<float>, engine::ChannelRecvError> block = full_rx_->try_recv();
      if (!block) return;
      each(std::span<const float>(*block));
      block->clear();
      pool_tx_->send(std::move(*block));
    }
  }

  // Main thread: notices a stream that stopped by itself and, the first
  // time a stream error shows, logs "Input stream error: {}" and reports
  // "AudioInputError" / "input_stream" / "recording". True when it
  // reported now.
  bool report_stream_error();

 private:
  struct Shared;
  class Callback;

  AudioInput() = default;

  // Declared first so that they go last; the stream goes first of all (see
  // the destructor).
  std::unique_ptr<engine::AudioBackend> backend_;
  std::shared_ptr<Shared> shared_;
  std::unique_ptr<Callback> callback_;
  // The pool's refill end and the arrived blocks' end; set by open().
  std::optional<engine::RealtimeSender<std::vector<float>>> pool_tx_;
  std::optional<engine::RealtimeReceiver<std::vector<float>>> full_rx_;
  std::unique_ptr<engine::InputStream> stream_;

  std::string device_name_ = "unknown";
  std::uint32_t sample_rate_ = 0;
  std::uint16_t device_channels_ = 0;
  std::uint16_t channels_ = 0;
  ChannelSelection selection_ = DefaultChannels{};
  bool error_reported_ = false;
};

}  // namespace audio::input
