#pragma once
// The pad effect chain as it was before it worked in blocks: every stage
// pulled one interleaved sample at a time and read its cells on every
// sample. Test code only. The block chain of src/audio/effects must give
// the same samples as this one for the same input and the same cell values
// (tests/audio/effects/block_reference_test.cpp), so the two are kept side
// by side: change this copy only to mend a fault that both share.
//
// Small helpers shared by the stages.

#include <atomic>
#include <cstdint>

#include "audio/effects/params.hpp"
#include "audio/metering/shared_meters.hpp"

namespace reference_chain {

// The cells and meters are the program's own; only the stages are copies.
namespace metering = audio::metering;
using audio::effects::EffectCells;
using audio::effects::EffectParams;
using audio::effects::SharedCells;
using audio::metering::MeterCell;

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

}  // namespace reference_chain
