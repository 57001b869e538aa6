#pragma once
// The one table of a channel's effect settings: the default and the range
// of every setting. The player's parameter cells, the mixer's channel record
// and the session file's missing-key defaults all take their values from
// here, so they cannot drift apart. Pure constants; any thread.

#include <cstddef>
#include <cstdint>

namespace audio::effects {

inline constexpr std::size_t kPadCount = 10;

struct FloatParamRange {
  float default_value;
  float min;
  float max;
};

inline constexpr FloatParamRange kGainRange{1.0f, 0.0f, 4.0f};        // linear factor
inline constexpr FloatParamRange kSatRange{0.0f, 0.0f, 1.0f};         // saturation amount
inline constexpr FloatParamRange kPanRange{0.0f, -1.0f, 1.0f};        // -1 left, +1 right
inline constexpr FloatParamRange kWidthRange{0.0f, -1.0f, 1.0f};      // -1 mono, +1 side doubled
inline constexpr FloatParamRange kPitchRange{0.0f, -0.24f, 0.24f};    // speed = 1 + pitch
inline constexpr FloatParamRange kHpfRange{20.0f, 20.0f, 2000.0f};    // Hz; 20.5 or less is off
inline constexpr FloatParamRange kLpfRange{20000.0f, 200.0f, 20000.0f};  // Hz; 19999 or more is off
inline constexpr FloatParamRange kReverbRange{0.0f, 0.0f, 1.0f};      // wet share
inline constexpr FloatParamRange kDuckAmountRange{1.5f, 0.0f, 2.0f};  // key level multiplier
inline constexpr FloatParamRange kDuckRatioRange{6.0f, 1.0f, 20.0f};
inline constexpr FloatParamRange kDuckThresholdRange{0.05f, 0.0f, 1.0f};
inline constexpr FloatParamRange kDuckAttackRange{0.0025f, 0.0005f, 0.5f};  // seconds
inline constexpr FloatParamRange kDuckReleaseRange{0.26f, 0.01f, 4.0f};     // seconds

// The stored duck source that means "no ducking".
inline constexpr std::uint32_t kNoDuckSource = 255;
inline constexpr bool kMutedDefault = false;

// Limits `value` to the range. Infinities go to the nearer end; NaN, which no
// comparison can place, becomes the setting's default, so that one bad value
// cannot turn a chain (and the mix it is summed into) into NaN.
constexpr float clamp_to_range(float value, const FloatParamRange& range) noexcept {
  if (value != value) return range.default_value;
  if (value < range.min) return range.min;
  if (value > range.max) return range.max;
  return value;
}

}  // namespace audio::effects
