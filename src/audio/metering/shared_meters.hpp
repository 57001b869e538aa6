#pragma once
// SharedMeters: the ten pads' current output levels (0.0 to 1.0), one block
// of atomic cells shared by the output player and every pad chain. A pad's
// meter stage writes its own cell once per 50 ms window; the ducking stage of
// any pad reads the cell of its key pad; the main thread reads the cells for
// display and clears a cell when its pad stops.
//
// Every access is a single relaxed load or store: any thread, the audio
// render thread included, may call every function here.

#include <array>
#include <atomic>
#include <cstddef>
#include <memory>

namespace audio::metering {

inline constexpr std::size_t kMeterCount = 10;

static_assert(std::atomic<float>::is_always_lock_free);

// One pad's meter cell. It shares ownership of the whole block, so a cell
// handed to a chain keeps the block alive.
using MeterCell = std::shared_ptr<std::atomic<float>>;

class SharedMeters {
 public:
  // Ten fresh cells at 0.0.
  SharedMeters();

  // Copies share the same cells.
  SharedMeters(const SharedMeters&) = default;
  SharedMeters& operator=(const SharedMeters&) = default;
  SharedMeters(SharedMeters&&) noexcept = default;
  SharedMeters& operator=(SharedMeters&&) noexcept = default;

  // REQUIRES: pad < kMeterCount.
  float level(std::size_t pad) const noexcept {
    return block_->levels[pad].load(std::memory_order_relaxed);
  }
  void set_level(std::size_t pad, float level) noexcept {
    block_->levels[pad].store(level, std::memory_order_relaxed);
  }
  // A share of one pad's cell. REQUIRES: pad < kMeterCount.
  MeterCell cell(std::size_t pad) const;

 private:
  struct Block {
    std::array<std::atomic<float>, kMeterCount> levels{};
  };
  std::shared_ptr<Block> block_;
};

}  // namespace audio::metering
