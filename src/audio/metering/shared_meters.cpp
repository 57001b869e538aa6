#include "audio/metering/shared_meters.hpp"

namespace audio::metering {

SharedMeters::SharedMeters() : block_(std::make_shared<Block>()) {
  for (auto& level : block_->levels) level.store(0.0f, std::memory_order_relaxed);
}

MeterCell SharedMeters::cell(std::size_t pad) const {
  // Aliasing share: owns the block, points at one of its cells.
  return MeterCell(block_, &block_->levels[pad]);
}

}  // namespace audio::metering
