/*
 * Checks the two ratio conversions against tables: ratio_milli turns a ratio into whole
 * thousandths, and usable_ratio drops or clamps the ratio a caller asks for. Each row is traced by
 * name, so a failure shows which input broke.
 */
#include "playback/ratio.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string_view>

namespace {

TEST(PlaybackRatio, RatioMilli) {
  struct Case {
    std::string_view name;
    float ratio;
    std::int32_t milli;
  };
  // 1e9 would be 1e12 thousandths, far past the int32 maximum of 2147483647, so the result stops
  // there; NaN gives 0.
  const Case kCases[] = {
      {"1.0", 1.0f, 1000},
      {"1.0004 rounds down", 1.0004f, 1000},
      {"1.0006 rounds up", 1.0006f, 1001},
      {"1.0005f lies just below the half", 1.0005f, 1000},
      {"1.5", 1.5f, 1500},
      {"negative", -0.75f, -750},
      {"NaN", std::numeric_limits<float>::quiet_NaN(), 0},
      {"saturates", 1e9f, std::numeric_limits<std::int32_t>::max()},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(playback::ratio_milli(c.ratio), c.milli);
  }
}

TEST(PlaybackRatio, UsableRatio) {
  struct Case {
    std::string_view name;
    std::optional<float> ratio;
    std::optional<float> usable;
  };
  // Infinity is dropped, while finite ratios above 4 become 4.
  const Case kCases[] = {
      {"absent", std::nullopt, std::nullopt},
      {"NaN", std::numeric_limits<float>::quiet_NaN(), std::nullopt},
      {"infinity", std::numeric_limits<float>::infinity(), std::nullopt},
      {"zero", 0.0f, std::nullopt},
      {"negative", -1.0f, std::nullopt},
      {"huge clamps to 4", 1e9f, 4.0f},
      {"eight clamps to 4", 8.0f, 4.0f},
      {"tiny clamps to 0.25", 0.01f, 0.25f},
      {"in range", 1.5f, 1.5f},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(playback::usable_ratio(c.ratio), c.usable);
  }
}

}  // namespace
