/*
 * Keeps the newest samples in a ring where write_ is the next place to fill, so the newest sample
 * sits just before it. append() and read_back() both split their copy where the ring ends.
 */
#include "perform_fx/history.hpp"

#include <algorithm>

#include "core/saturating.hpp"

namespace perform_fx {

HistoryBuffer::HistoryBuffer(std::size_t capacity) : ring_(capacity, 0.0f) {}

void HistoryBuffer::append(std::span<const float> samples) noexcept {
  const std::size_t capacity = ring_.size();
  if (capacity == 0 || samples.empty()) return;
  total_written_ = core::saturating_add<std::uint64_t>(total_written_, samples.size());
  if (samples.size() > capacity) samples = samples.last(capacity);
  std::size_t done = 0;
  while (done < samples.size()) {
    // With capacity 8, write_ at 6 and 5 samples, 2 go to places 6 and 7, then 3 to places 0 to 2.
    const std::size_t run = std::min(samples.size() - done, capacity - write_);
    std::copy_n(samples.data() + done, run, ring_.data() + write_);
    done += run;
    write_ = (write_ + run) % capacity;
  }
}

std::size_t HistoryBuffer::read_back(std::uint64_t wanted, std::span<float> destination) const noexcept {
  const std::size_t places = static_cast<std::size_t>(std::min<std::uint64_t>(wanted, destination.size()));
  if (places == 0 || ring_.empty()) return 0;
  const std::size_t capacity = ring_.size();
  const std::size_t count =
      static_cast<std::size_t>(std::min<std::uint64_t>({places, total_written_, capacity}));
  // The oldest of the `count` most recent samples.
  const std::size_t start = (write_ + capacity - count) % capacity;
  // Continuing that example, write_ is 3, so reading 5 back starts at (3 + 8 − 5) % 8 = 6 and
  // takes 2, then 3.
  const std::size_t first_run = std::min(count, capacity - start);
  std::copy_n(ring_.data() + start, first_run, destination.data());
  std::copy_n(ring_.data(), count - first_run, destination.data() + first_run);
  std::fill(destination.begin() + static_cast<std::ptrdiff_t>(count),
            destination.begin() + static_cast<std::ptrdiff_t>(places), 0.0f);
  return count;
}

}  // namespace perform_fx
