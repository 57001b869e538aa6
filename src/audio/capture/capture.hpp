#pragma once
// The bounce's capture of what each pad plays: the bounce owns a
// CaptureState and its CaptureReceiver; each pad voice started during the
// bounce gets a CaptureHandle, through which its capture tap
// (capture_source.hpp) hands over its played samples in blocks of 50 ms,
// stamped with their first frame on the bounce's timeline.
//
// Hand-off without locks or allocation on the render thread:
// - blocks come from a pool of empty 50 ms blocks, reserved on the main
//   thread; the receiver refills the pool whenever it drains, so the bounce
//   drains on every interface tick;
// - a tap that finds the pool empty loses that block's samples and counts
//   the loss (lost_blocks);
// - full blocks travel to the receiver on a lock-free single-producer queue;
// - the last, shorter block of a voice is sent when its tap is destroyed,
//   which happens on the main thread: that second producer has a lane of its
//   own (`CaptureHandle::send`), so the render thread never shares a queue
//   end with it.
//
// Threads: CaptureState, CaptureReceiver and CaptureHandle::send on the main
// thread; the handle's block calls (take_block, send_block,
// count_lost_block, frames_since_start) on the audio render thread. The
// active flag is atomic and read by every tap for every sample.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "core/clock.hpp"

namespace audio::capture {

// One block of played samples of one channel.
struct CapturedChunk {
  std::size_t channel = 0;        // the pad, 0 to 9
  std::uint64_t start_frame = 0;  // first frame's place on the timeline, at the capture rate
  std::vector<float> samples;     // interleaved stereo; never empty

  friend bool operator==(const CapturedChunk&, const CapturedChunk&) = default;
};

namespace detail {
struct CaptureShared;
}

// Frames in one 50 ms block at `sample_rate`.
constexpr std::size_t chunk_frames(std::uint32_t sample_rate) noexcept {
  return static_cast<std::size_t>(sample_rate) * 50 / 1000;
}

// What one pad's capture tap needs; cheap to copy (copies share the capture).
class CaptureHandle {
 public:
  std::size_t channel() const noexcept { return channel_; }
  std::uint32_t sample_rate() const noexcept;
  std::chrono::steady_clock::time_point start() const noexcept { return start_; }
  bool active() const noexcept;

  // Main thread: sends the samples as a chunk of this channel when the
  // capture is active, `samples` is not empty and the receiver still
  // exists; otherwise drops them. Never blocks.
  void send(std::uint64_t start_frame, std::vector<float> samples) const;

  // Render thread, allocation-free:
  // an empty block from the pool with room for a whole chunk, or none;
  std::optional<std::vector<float>> take_block() const noexcept;
  // hands `block` over as a chunk and returns true; returns false, leaving
  // the block with the caller to reuse, when the capture is inactive, the
  // block empty, the receiver gone or the queue full;
  bool send_block(std::uint64_t start_frame, std::vector<float>& block) const noexcept;
  // notes one block lost for want of a pooled block;
  void count_lost_block() const noexcept;
  // the time since the capture's start instant, in frames at the capture
  // rate, read from the capture's clock (truncated, 0 before the start).
  std::uint64_t frames_since_start() const noexcept;

 private:
  friend class CaptureState;
  CaptureHandle(std::shared_ptr<detail::CaptureShared> shared, std::size_t channel,
                std::chrono::steady_clock::time_point start)
      : shared_(std::move(shared)), channel_(channel), start_(start) {}

  std::shared_ptr<detail::CaptureShared> shared_;
  std::size_t channel_;
  std::chrono::steady_clock::time_point start_;
};

// The bounce's end that collects the chunks.
class CaptureReceiver {
 public:
  ~CaptureReceiver();
  CaptureReceiver(CaptureReceiver&&) noexcept = default;
  CaptureReceiver& operator=(CaptureReceiver&&) noexcept = default;
  CaptureReceiver(const CaptureReceiver&) = delete;
  CaptureReceiver& operator=(const CaptureReceiver&) = delete;

  // Every chunk that arrived since the last call: those of the render
  // thread in arrival order, then those sent from the main thread. Refills
  // the pool of empty blocks. Never blocks.
  std::vector<CapturedChunk> drain();

  // Blocks lost so far because the pool was empty (saturating).
  std::uint64_t lost_blocks() const noexcept;

 private:
  friend class CaptureState;
  explicit CaptureReceiver(std::shared_ptr<detail::CaptureShared> shared) : shared_(std::move(shared)) {}
  void refill_pool();

  std::shared_ptr<detail::CaptureShared> shared_;
};

// The capture of one bounce.
class CaptureState {
 public:
  static constexpr std::size_t kDefaultPoolBlocks = 64;

  // A new capture at `sample_rate`, inactive, starting now by `clock`, with
  // `pool_blocks` empty blocks reserved; and its receiver.
  static std::pair<CaptureState, CaptureReceiver> create(std::uint32_t sample_rate,
                                                         std::shared_ptr<const core::Clock> clock = nullptr,
                                                         std::size_t pool_blocks = kDefaultPoolBlocks);

  std::uint32_t sample_rate() const noexcept;
  std::chrono::steady_clock::time_point start() const noexcept { return start_; }
  // Moves the timeline's origin to the clock's present (for handles made
  // afterwards).
  void restart_now();

  bool active() const noexcept;
  // Sets the flag that the taps read; returns its previous value.
  bool exchange_active(bool active) noexcept;

  // A handle for pad `pad` (its chunks carry that channel).
  CaptureHandle handle(std::size_t pad) const;

 private:
  CaptureState(std::shared_ptr<detail::CaptureShared> shared, std::chrono::steady_clock::time_point start)
      : shared_(std::move(shared)), start_(start) {}

  std::shared_ptr<detail::CaptureShared> shared_;
  std::chrono::steady_clock::time_point start_;
};

}  // namespace audio::capture
