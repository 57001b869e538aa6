#pragma once
// Small helpers shared by the stages of a pad effect chain. Each stage is a
// class template over the stage inside it (see chain.hpp), pulled one
// interleaved sample at a time on the audio render thread.

#include <atomic>
#include <cstdint>

namespace audio::effects {

// Relaxed load of a parameter cell: the stages read their cells every sample.
template <typename T>
T load_cell(const std::atomic<T>& cell) noexcept {
  return cell.load(std::memory_order_relaxed);
}

// The interleaved frame size a stage counts channel positions with. Decoded
// audio always has a channel, but a zero must not become a division by zero.
constexpr std::uint16_t frame_size(std::uint16_t channels) noexcept {
  return channels == 0 ? std::uint16_t{1} : channels;
}

// The channel position after `position`, wrapping at the frame size.
constexpr std::uint16_t next_position(std::uint16_t position, std::uint16_t channels) noexcept {
  const auto next = static_cast<std::uint16_t>(position + 1);
  return next >= channels ? std::uint16_t{0} : next;
}

}  // namespace audio::effects
