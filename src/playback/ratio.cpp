/*
 * Names a stretch ratio by its thousandths, 1.5 as 1500, and bounds the ratios a pad may use.
 */
#include "playback/ratio.hpp"

#include <algorithm>
#include <cmath>

#include "audio/effects/stretch.hpp"
#include "core/saturating.hpp"

namespace playback {

std::int32_t ratio_milli(float ratio) {
  const float product = ratio * 1000.0f;
  return core::saturating_round<std::int32_t>(product);
}

std::optional<float> usable_ratio(std::optional<float> ratio) {
  // Tested before the clamp, which would turn 0 into the minimum and infinity into the maximum.
  if (!ratio || !std::isfinite(*ratio) || *ratio <= 0.0f) return std::nullopt;
  return std::clamp(*ratio, audio::effects::stretch::kMinRatio, audio::effects::stretch::kMaxRatio);
}

}  // namespace playback
