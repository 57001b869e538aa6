/*
 * Sets up a read-only window onto shared samples and works out its playing time; the reading
 * itself is inline in the header.
 */
#include "audio/player/arc_samples_buffer.hpp"

#include <algorithm>
#include <utility>

namespace audio::player {

ArcSamplesBuffer::ArcSamplesBuffer(std::uint16_t channels, std::uint32_t sample_rate,
                                   SharedSamples samples)
    : samples_(std::move(samples)), channels_(channels), sample_rate_(sample_rate) {
  // A null pointer leaves the members at their defaults, no data and size 0.
  if (samples_) {
    data_ = samples_->data();
    size_ = samples_->size();
  }
}

ArcSamplesBuffer::ArcSamplesBuffer(std::uint16_t channels, std::uint32_t sample_rate,
                                   SharedSamples samples, std::size_t first, std::size_t count)
    : ArcSamplesBuffer(channels, sample_rate, std::move(samples)) {
  // The start is limited first, so size_ - start cannot wrap: of 10 samples, first 8 and count 5
  // leave 2.
  const std::size_t start = std::min(first, size_);
  data_ += start;
  size_ = std::min(count, size_ - start);
}

std::chrono::nanoseconds ArcSamplesBuffer::total_duration() const noexcept {
  if (channels_ == 0 || sample_rate_ == 0) return std::chrono::nanoseconds{0};
  // The integer division drops an incomplete last frame.
  const double frames = static_cast<double>(size_ / channels_);
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
      std::chrono::duration<double>(frames / sample_rate_));
}

}  // namespace audio::player
