/*
 * Pins down numeric conversions and integer helpers that stop at the target type's limits where a
 * plain conversion would overflow or wrap. Floating-point input goes through saturating_cast,
 * which cuts the fraction, or saturating_round, which rounds before the limits apply; integer
 * input goes through clamp_cast, saturating_add and saturating_sub. The two static_asserts fail
 * the build itself, while the TEST bodies check the edges of each range at run time.
 */
#include "core/saturating.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

namespace {

// NaN compares false with both limits, so comparisons alone cannot clamp it. The tables below
// expect 0 for it.
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

template <typename T>
constexpr T max_of = std::numeric_limits<T>::max();
template <typename T>
constexpr T min_of = std::numeric_limits<T>::min();

// Usable in constant expressions and therefore in tables built at compile time.
static_assert(core::saturating_cast<std::uint8_t>(300.0) == 255);
// Plain unsigned arithmetic would wrap 2 - 5 to 4294967293.
static_assert(core::saturating_sub<std::uint32_t>(2, 5) == 0);

TEST(CoreSaturating, CastTruncatesAndClampsToTheTarget) {
  struct Case {
    const char* name;
    double value;
    std::int32_t expected;
  };
  const std::vector<Case> cases = {
      {"NaN", kNan, 0},
      {"positive truncates toward zero", 1.9, 1},
      {"negative truncates toward zero", -1.9, -1},
      {"largest value", 2147483647.0, max_of<std::int32_t>},
      {"just past the largest", 2147483648.0, max_of<std::int32_t>},
      {"smallest value", -2147483648.0, min_of<std::int32_t>},
      {"just past the smallest", -2147483649.0, min_of<std::int32_t>},
      {"infinity", kInf, max_of<std::int32_t>},
      {"minus infinity", -kInf, min_of<std::int32_t>},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(core::saturating_cast<std::int32_t>(c.value), c.expected);
  }
}

TEST(CoreSaturating, CastHandlesUnsignedAndWideTargets) {
  EXPECT_EQ(core::saturating_cast<std::uint8_t>(-5.0f), 0);
  // 255.9 is above the largest uint8 as a float, but cutting the fraction leaves 255.
  EXPECT_EQ(core::saturating_cast<std::uint8_t>(255.9f), 255);
  EXPECT_EQ(core::saturating_cast<std::uint32_t>(-0.5), 0u);
  EXPECT_EQ(core::saturating_cast<std::uint32_t>(std::numeric_limits<float>::quiet_NaN()), 0u);
  // float's top of int32 rounds to 2^31, which is already out of range.
  EXPECT_EQ(core::saturating_cast<std::int32_t>(2147483520.0f), 2147483520);
  EXPECT_EQ(core::saturating_cast<std::int32_t>(2147483648.0f), max_of<std::int32_t>);
  // The largest float below 2^63 still converts exactly.
  EXPECT_EQ(core::saturating_cast<std::int64_t>(9223371487098961920.0f), 9223371487098961920LL);
  // int64 ends just below 2^63, about 9.223e18, so 9.3e18 is out of range.
  EXPECT_EQ(core::saturating_cast<std::int64_t>(9.3e18), max_of<std::int64_t>);
  EXPECT_EQ(core::saturating_cast<std::uint64_t>(1.9e19), max_of<std::uint64_t>);
  // uint64 ends just below 2^64, about 1.845e19, so this value fits and must come through exactly,
  // while 1.9e19 above is clamped.
  EXPECT_EQ(core::saturating_cast<std::uint64_t>(1.8e19), 18000000000000000000ULL);
}

TEST(CoreSaturating, RoundGoesHalfAwayFromZero) {
  struct Case {
    double value;
    std::int32_t expected;
  };
  const std::vector<Case> cases = {
      {0.5, 1}, {-0.5, -1}, {2.5, 3}, {-2.5, -3}, {1.49, 1}, {-1.49, -1}, {kNan, 0}, {3e10, max_of<std::int32_t>},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(core::saturating_round<std::int32_t>(c.value), c.expected);
  }
  EXPECT_EQ(core::saturating_round<std::uint8_t>(254.5f), 255);
  // 255.5 rounds to 256, one past the top, so the limit has to apply after rounding; 254.5 above
  // reaches 255 by rounding alone.
  EXPECT_EQ(core::saturating_round<std::uint8_t>(255.5f), 255);
  EXPECT_EQ(core::saturating_round<std::uint8_t>(-0.4f), 0);
}

TEST(CoreSaturating, IntegerHelpersStopAtTheLimits) {
  EXPECT_EQ(core::clamp_cast<std::int8_t>(300), 127);
  EXPECT_EQ(core::clamp_cast<std::int8_t>(-300), -128);
  EXPECT_EQ(core::clamp_cast<std::int8_t>(-7), -7);
  EXPECT_EQ(core::clamp_cast<std::uint32_t>(-1), 0u);
  // A plain conversion would keep the bit pattern and give -294967296.
  EXPECT_EQ(core::clamp_cast<std::int32_t>(4'000'000'000u), max_of<std::int32_t>);
  EXPECT_EQ(core::clamp_cast<std::uint64_t>(max_of<std::int64_t>), 9223372036854775807ULL);

  EXPECT_EQ(core::saturating_sub<std::uint32_t>(5, 3), 2u);
  EXPECT_EQ(core::saturating_sub<std::uint32_t>(3, 5), 0u);
  EXPECT_EQ(core::saturating_sub<std::uint64_t>(max_of<std::uint64_t>, 0), max_of<std::uint64_t>);
  // The true sum is 300, which uint8 arithmetic would wrap to 44.
  EXPECT_EQ(core::saturating_add<std::uint8_t>(200, 100), 255);
  EXPECT_EQ(core::saturating_add<std::uint8_t>(1, 2), 3);
  EXPECT_EQ(core::saturating_add<std::uint64_t>(max_of<std::uint64_t>, 1), max_of<std::uint64_t>);
}

}  // namespace
