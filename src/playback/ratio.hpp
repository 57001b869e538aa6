#pragma once
// Stretch ratios as the pads use them. A ratio names a stretch by its
// thousandths (ratio_milli), so two ratios that round alike share a slot and
// a cache file. Ratios are clamped to what the stretcher can do before they
// are named, so 8 is stored and named as 4. Pure; any thread.

#include <cstdint>
#include <optional>

namespace playback {

// round(ratio × 1000), the product in single precision; NaN gives 0, and
// the result saturates to the int32 range.
std::int32_t ratio_milli(float ratio);

// The ratio a pad plays at: clamped to 0.25–4; NaN, infinities and ratios
// ≤ 0 count as no ratio (play unstretched).
std::optional<float> usable_ratio(std::optional<float> ratio);

}  // namespace playback
