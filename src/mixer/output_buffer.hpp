#pragma once
// ChannelOutputBuffer: the recent history of each channel's output level and
// duck reduction, one entry per interface tick in rings of 240 that share one
// write position, plus per-channel marks of the ticks at which the loop
// sequencer hit the pad and at which a looped sample began a new cycle. The
// output-history and channel-detail views draw it; the interface tick
// records into it. Main thread only.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace mixer {

// Tick counts of recent events of one channel: a fixed ring that keeps the
// 16 newest marks, oldest first.
class MarkQueue {
 public:
  static constexpr std::size_t kCapacity = 16;

  // Appends a mark; a seventeenth drops the oldest.
  void push(std::uint64_t tick) noexcept;
  // Drops every mark at the front smaller than `tick`.
  void drop_before(std::uint64_t tick) noexcept;

  std::size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  // REQUIRES: index < size(); 0 is the oldest mark.
  std::uint64_t operator[](std::size_t index) const noexcept {
    return marks_[(front_ + index) % kCapacity];
  }

 private:
  std::array<std::uint64_t, kCapacity> marks_{};
  std::size_t front_ = 0;
  std::size_t size_ = 0;
};

struct ChannelOutputBuffer {
  static constexpr std::size_t kChannels = 10;
  static constexpr std::size_t kTicks = 240;

  using Ring = std::array<float, kTicks>;

  std::array<MarkQueue, kChannels> trigger_marks{};
  std::array<MarkQueue, kChannels> cycle_marks{};
  std::array<Ring, kChannels> levels{};
  std::array<Ring, kChannels> duck_reductions{};
  std::size_t write_index = 0;   // the slot written next, 0..239
  std::uint64_t tick_count = 0;  // ticks recorded since creation

  // Records one tick: each channel's level and duck reduction into slot
  // `write_index`, then advances the position and the count, and forgets
  // marks older than the 240 visible ticks.
  void record_tick(std::span<const float, kChannels> channel_levels,
                   std::span<const float, kChannels> channel_reductions) noexcept;

  // A mark at the current tick count. REQUIRES: channel < 10.
  void push_trigger_mark(std::size_t channel) noexcept;
  void push_cycle_mark(std::size_t channel) noexcept;

  // How many of the newest ring entries have been written: min(ticks, 240).
  std::size_t written() const noexcept;
  // The entry `age` ticks after the oldest kept one (reading from
  // `write_index` and wrapping). REQUIRES: age < 240.
  static float oldest_first(const Ring& ring, std::size_t write_index, std::size_t age) noexcept {
    return ring[(write_index + age) % kTicks];
  }
};

}  // namespace mixer
