/*
 * Holds a shared handle to samples with its data pointer and length cached alongside, and derives
 * the playing time from that length.
 */
#include "audio/reference/arc_samples_buffer.hpp"

#include <utility>

namespace reference_chain {

ArcSamplesBuffer::ArcSamplesBuffer(std::uint16_t channels, std::uint32_t sample_rate,
                                   SharedSamples samples)
    : samples_(std::move(samples)), channels_(channels), sample_rate_(sample_rate) {
  if (samples_) {
    // Points into storage samples_ owns, so it must not outlive that handle.
    data_ = samples_->data();
    size_ = samples_->size();
  }
}

std::chrono::nanoseconds ArcSamplesBuffer::total_duration() const noexcept {
  if (channels_ == 0 || sample_rate_ == 0) return std::chrono::nanoseconds{0};
  // Integer division drops an incomplete last frame: 5 samples in 2 channels count as 2 frames.
  const double frames = static_cast<double>(size_ / channels_);
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
      std::chrono::duration<double>(frames / sample_rate_));
}

}  // namespace reference_chain
