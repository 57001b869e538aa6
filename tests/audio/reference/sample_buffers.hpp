#pragma once
// The buffers at the core of a pad effect chain, besides the shared
// audio::player::ArcSamplesBuffer:
// - SamplesBuffer owns its own copy of interleaved samples (a trimmed region
//   of a sample, or a preview);
// - Repeating<Buffer> restarts its buffer from the first sample whenever it
//   runs out, for looped voices. Over an empty buffer it ends at once instead
//   of spinning.
//
// Built on the main thread (SamplesBuffer allocates there); pulled on the
// audio render thread without allocating.

#include <chrono>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "audio/reference/stage.hpp"

namespace reference_chain {

// A finite buffer that can start over: what Repeating needs of its inner one.
template <typename T>
concept RewindableBuffer = requires(T& buffer, const T& const_buffer, float& sample) {
  { buffer.pull(sample) } noexcept -> std::same_as<bool>;
  { buffer.rewind() } noexcept;
  { const_buffer.size() } noexcept -> std::same_as<std::size_t>;
  { const_buffer.remaining() } noexcept -> std::same_as<std::size_t>;
  { const_buffer.channels() } noexcept -> std::same_as<std::uint16_t>;
  { const_buffer.sample_rate() } noexcept -> std::same_as<std::uint32_t>;
};

class SamplesBuffer {
 public:
  SamplesBuffer(std::uint16_t channels, std::uint32_t sample_rate, std::vector<float> samples)
      : samples_(std::move(samples)), channels_(channels), sample_rate_(sample_rate) {}

  bool pull(float& sample) noexcept {
    if (position_ >= samples_.size()) return false;
    sample = samples_[position_++];
    return true;
  }
  std::uint16_t channels() const noexcept { return channels_; }
  std::uint32_t sample_rate() const noexcept { return sample_rate_; }
  // The samples left in this pass.
  std::optional<std::size_t> span_length() const noexcept { return remaining(); }

  std::size_t size() const noexcept { return samples_.size(); }
  std::size_t remaining() const noexcept { return samples_.size() - position_; }
  void rewind() noexcept { position_ = 0; }

  // (sample count / channels) / sample rate; zero for a degenerate format.
  std::chrono::nanoseconds total_duration() const noexcept {
    if (channels_ == 0 || sample_rate_ == 0) return std::chrono::nanoseconds{0};
    const double frames = static_cast<double>(samples_.size() / channels_);
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::duration<double>(frames / sample_rate_));
  }

 private:
  std::vector<float> samples_;
  std::size_t position_ = 0;
  std::uint16_t channels_;
  std::uint32_t sample_rate_;
};

template <RewindableBuffer Buffer>
class Repeating {
 public:
  explicit Repeating(Buffer buffer) : buffer_(std::move(buffer)) {}

  bool pull(float& sample) noexcept {
    if (buffer_.pull(sample)) return true;
    buffer_.rewind();
    // An empty buffer yields nothing after the restart either: the end.
    return buffer_.pull(sample);
  }
  std::uint16_t channels() const noexcept { return buffer_.channels(); }
  std::uint32_t sample_rate() const noexcept { return buffer_.sample_rate(); }
  // The samples left in the current pass; at a pass boundary, the next pass.
  std::optional<std::size_t> span_length() const noexcept {
    const std::size_t left = buffer_.remaining();
    return left != 0 ? left : buffer_.size();
  }

  const Buffer& buffer() const noexcept { return buffer_; }

 private:
  Buffer buffer_;
};

}  // namespace reference_chain
