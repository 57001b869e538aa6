/*
 * Advances the shared write position and tick count once per recorded tick, and stamps marks with
 * that same count, so a mark can be matched to a ring entry by its tick number.
 */
#include "mixer/output_buffer.hpp"

#include <algorithm>

#include "core/saturating.hpp"

namespace mixer {

void MarkQueue::push(std::uint64_t tick) noexcept {
  if (size_ == kCapacity) {
    front_ = (front_ + 1) % kCapacity;
    // With front_ 0 and 16 marks, front_ becomes 1 and size_ 15, so the append below lands in slot
    // 0, just freed.
    --size_;
  }
  marks_[(front_ + size_) % kCapacity] = tick;
  ++size_;
}

void MarkQueue::drop_before(std::uint64_t tick) noexcept {
  while (size_ > 0 && marks_[front_] < tick) {
    front_ = (front_ + 1) % kCapacity;
    --size_;
  }
}

void ChannelOutputBuffer::record_tick(std::span<const float, kChannels> channel_levels,
                                      std::span<const float, kChannels> channel_reductions) noexcept {
  for (std::size_t channel = 0; channel < kChannels; ++channel) {
    levels[channel][write_index] = channel_levels[channel];
    duck_reductions[channel][write_index] = channel_reductions[channel];
  }
  const std::uint64_t old_count = tick_count;
  write_index = (write_index + 1) % kTicks;
  tick_count = core::saturating_add<std::uint64_t>(tick_count, 1);
  // A tick's number is the count before it was recorded. When tick 240 is recorded, the rings hold
  // ticks 1 to 240, and 240 - 239 = 1 is the oldest mark kept; early on the subtraction stops at
  // 0.
  const std::uint64_t oldest_visible = core::saturating_sub<std::uint64_t>(old_count, kTicks - 1);
  for (std::size_t channel = 0; channel < kChannels; ++channel) {
    trigger_marks[channel].drop_before(oldest_visible);
    cycle_marks[channel].drop_before(oldest_visible);
  }
}

void ChannelOutputBuffer::push_trigger_mark(std::size_t channel) noexcept {
  trigger_marks[channel].push(tick_count);
}

void ChannelOutputBuffer::push_cycle_mark(std::size_t channel) noexcept {
  cycle_marks[channel].push(tick_count);
}

std::size_t ChannelOutputBuffer::written() const noexcept {
  return static_cast<std::size_t>(std::min<std::uint64_t>(tick_count, kTicks));
}

}  // namespace mixer
