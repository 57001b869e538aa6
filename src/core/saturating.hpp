#pragma once
// Saturating numeric conversions. Float to integer clamps to the target's range
// and maps NaN to 0; unsigned subtraction "stops at 0". Pure, usable on any
// thread including the audio callback.

#include <cmath>
#include <concepts>
#include <limits>
#include <utility>

namespace core {

// Truncates toward zero like a cast, but saturates at the target's limits.
template <std::integral To, std::floating_point From>
constexpr To saturating_cast(From value) noexcept {
  if (std::isnan(value)) return 0;
  constexpr From lo = static_cast<From>(std::numeric_limits<To>::min());
  constexpr From hi = static_cast<From>(std::numeric_limits<To>::max());
  if (value <= lo) return std::numeric_limits<To>::min();
  if (value >= hi) return std::numeric_limits<To>::max();
  return static_cast<To>(value);
}

// Rounds half away from zero, then saturates.
template <std::integral To, std::floating_point From>
constexpr To saturating_round(From value) noexcept {
  return saturating_cast<To>(std::round(value));
}

// Integer to integer, clamped to the target's range.
template <std::integral To, std::integral From>
constexpr To clamp_cast(From value) noexcept {
  if (std::cmp_less(value, std::numeric_limits<To>::min())) return std::numeric_limits<To>::min();
  if (std::cmp_greater(value, std::numeric_limits<To>::max())) return std::numeric_limits<To>::max();
  return static_cast<To>(value);
}

template <std::unsigned_integral T>
constexpr T saturating_sub(T a, T b) noexcept {
  return a > b ? a - b : T{0};
}

template <std::unsigned_integral T>
constexpr T saturating_add(T a, T b) noexcept {
  const T sum = a + b;
  return sum < a ? std::numeric_limits<T>::max() : sum;
}

template <std::unsigned_integral T>
constexpr T saturating_mul(T a, T b) noexcept {
  if (a != 0 && b > std::numeric_limits<T>::max() / a) return std::numeric_limits<T>::max();
  return a * b;
}

}  // namespace core
