#pragma once
// The float helpers of the picture loops (frame.cpp, crt.cpp), written so the
// compiler keeps them free of branches: the loops feed them picture and noise
// values that no branch predictor follows. Each gives exactly the value of
// the plain expression beside it, NaN included, so a loop that uses them
// stores the same bytes as one written with std::clamp and std::floor.

#include <cstdint>


namespace video::pixel {

// a > b ? a : b
inline float max_of(float a, float b) {
#if defined(__SSE2__)
  asm("maxss %1, %0" : "+x"(a) : "x"(b));  // a = a > b ? a : b
  return a;
#else
  return a > b ? a : b;
#endif
}

// a < b ? a : b
inline float min_of(float a, float b) {
#if defined(__SSE2__)
  asm("minss %1, %0" : "+x"(a) : "x"(b));  // a = a < b ? a : b
  return a;
#else
  return a < b ? a : b;
#endif
}

// std::clamp(value, low, high) for low <= high; only a zero may come back
// with the other sign, which no stored byte can show.
inline float clamp_between(float value, float low, float high) { return min_of(max_of(value, low), high); }

// A colour component stored: clamped to 0..255 and truncated toward zero (a
// NaN gives 0).
inline std::uint8_t to_byte(float value) {
  return static_cast<std::uint8_t>(static_cast<int>(min_of(max_of(value, 0.0F), 255.0F)));
}

// std::floor for |x| below 2^31, without the library call that a plain
// x86-64 build makes of it (a zero may come back as +0).
inline float floor_small(float x) {
  const auto truncated = static_cast<float>(static_cast<std::int32_t>(x));
  return truncated - (truncated > x ? 1.0F : 0.0F);
}

}  // namespace video::pixel

// The same helpers as plain expressions, for the loops the compiler turns
// into vector code (there the conditions become exact vector max, min and
// masks; in scalar code they would become branches).
namespace video::pixel::lanes {

inline float clamp_between(float value, float low, float high) {
  const float raised = value > low ? value : low;
  return raised < high ? raised : high;
}

inline float floor_small(float x) {
  const auto truncated = static_cast<float>(static_cast<std::int32_t>(x));
  return truncated > x ? truncated - 1.0F : truncated;
}

inline std::uint8_t to_byte(float value) {
  return static_cast<std::uint8_t>(static_cast<std::int32_t>(clamp_between(value, 0.0F, 255.0F)));
}

}  // namespace video::pixel::lanes
