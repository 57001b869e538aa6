#pragma once
// The master bus's memory of the dry mix: a ring of the most recent
// interleaved stereo samples (ten seconds), from which an effect that
// replays the past (beat repeat, halftime, tape stop) takes its material
// when it starts. Sized and zeroed on the main thread; appended to and read
// on the render thread without allocating.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace perform_fx {

class HistoryBuffer {
 public:
  explicit HistoryBuffer(std::size_t capacity);

  // Appends `samples` (only their last `capacity` when longer).
  void append(std::span<const float> samples) noexcept;

  // Copies the most recent min(wanted, destination size, written, capacity)
  // samples, oldest first, to the start of `destination`, fills the rest of
  // its first min(wanted, destination size) places with zeros and returns
  // the count copied.
  std::size_t read_back(std::uint64_t wanted, std::span<float> destination) const noexcept;

  std::size_t capacity() const noexcept { return ring_.size(); }
  std::uint64_t total_written() const noexcept { return total_written_; }

 private:
  std::vector<float> ring_;
  std::size_t write_ = 0;
  std::uint64_t total_written_ = 0;  // saturates
};

}  // namespace perform_fx
