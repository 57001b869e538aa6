#pragma once
// ArcSamplesBuffer: a source over a decoded sample buffer that is shared with
// the playback cache and with every other voice playing the same sample. It
// reads the interleaved samples in place and keeps only a read position, so
// starting a pad voice copies nothing. It may play a region of the buffer
// only (a pad's trim), again without a copy.
//
// Built on the main thread by the output player; pulled on the audio render
// thread (no allocation, no lock); dropping it releases one share of the
// samples.

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace audio::player {

// Decoded interleaved samples, shared read-only by the cache and the voices.
using SharedSamples = std::shared_ptr<const std::vector<float>>;

class ArcSamplesBuffer {
 public:
  // The whole of `samples`; a null `samples` plays as an empty buffer.
  ArcSamplesBuffer(std::uint16_t channels, std::uint32_t sample_rate, SharedSamples samples);
  // Only the `count` samples from sample `first` on, both kept within the
  // buffer.
  ArcSamplesBuffer(std::uint16_t channels, std::uint32_t sample_rate, SharedSamples samples,
                   std::size_t first, std::size_t count);

  // Copies the next samples of this pass into `out`.
  std::size_t process(std::span<float> out) noexcept {
    const std::size_t count = std::min(out.size(), remaining());
    std::copy_n(data_ + position_, count, out.data());
    position_ += count;
    return count;
  }
  bool pull(float& sample) noexcept { return process(std::span<float>(&sample, 1)) == 1; }
  std::uint16_t channels() const noexcept { return channels_; }
  std::uint32_t sample_rate() const noexcept { return sample_rate_; }
  // The samples left in this pass.
  std::optional<std::size_t> span_length() const noexcept { return remaining(); }

  std::size_t size() const noexcept { return size_; }
  std::size_t remaining() const noexcept { return size_ - position_; }
  // Back to the first sample, for the repeating form of a looped pad.
  void rewind() noexcept { position_ = 0; }

  // (sample count / channels) / sample rate; zero for a degenerate format.
  std::chrono::nanoseconds total_duration() const noexcept;

 private:
  SharedSamples samples_;
  const float* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t position_ = 0;
  std::uint16_t channels_;
  std::uint32_t sample_rate_;
};

}  // namespace audio::player
