#include "core/random.hpp"

#include <cmath>

namespace core {

SeededRandom SeededRandom::from_entropy() {
  std::random_device device;
  const std::uint64_t seed = (static_cast<std::uint64_t>(device()) << 32) | device();
  return SeededRandom(seed);
}

std::int64_t SeededRandom::uniform_int(std::int64_t lo, std::int64_t hi) {
  return std::uniform_int_distribution<std::int64_t>(lo, hi)(engine_);
}

float SeededRandom::uniform_float(float lo, float hi) {
  if (!(lo < hi)) return lo;
  // 24 random bits fill a float's mantissa exactly: a unit value in [0, 1).
  const float unit = static_cast<float>(engine_() >> 40) * 0x1p-24f;
  // Weighted this way, a range wider than the largest float cannot overflow.
  const float value = lo * (1.0f - unit) + hi * unit;
  // Rounding in the scaling can land on `hi`, which the range excludes.
  return value < hi ? value : std::nextafter(hi, lo);
}

}  // namespace core
