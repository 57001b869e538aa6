/*
 * Checks the random source and the shuffle built on it. SeededRandom is tested for repeatability,
 * for its range limits and for even results, all with fixed seeds, so a run gives the same answer
 * each time. EdgeRandom replaces the random choice with a fixed end of the range, which makes the
 * steps of shuffle visible and its outcome exact.
 */
#include "core/random.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <limits>
#include <map>
#include <utility>
#include <vector>

namespace {

// A source that always answers one end of the asked range and records the
// ranges, to pin down how shuffle uses it.
class EdgeRandom final : public core::Random {
 public:
  explicit EdgeRandom(bool pick_high) : pick_high_(pick_high) {}
  std::int64_t uniform_int(std::int64_t lo, std::int64_t hi) override {
    ranges.emplace_back(lo, hi);
    // Returning hi itself is allowed, because integer ranges include both ends.
    return pick_high_ ? hi : lo;
  }
  float uniform_float(float lo, float) override { return lo; }
  std::vector<std::pair<std::int64_t, std::int64_t>> ranges;

 private:
  bool pick_high_;
};

TEST(CoreRandom, SameSeedSameSequence) {
  core::SeededRandom a(1234);
  core::SeededRandom b(1234);
  core::SeededRandom c(4321);
  std::vector<std::int64_t> from_a, from_b, from_c;
  for (int i = 0; i < 16; ++i) {
    from_a.push_back(a.uniform_int(0, 1'000'000));
    from_b.push_back(b.uniform_int(0, 1'000'000));
    from_c.push_back(c.uniform_int(0, 1'000'000));
  }
  EXPECT_EQ(from_a, from_b);
  EXPECT_NE(from_a, from_c);
}

TEST(CoreRandom, UniformIntCoversTheClosedRange) {
  core::SeededRandom random(7);
  std::map<std::int64_t, int> seen;
  for (int i = 0; i < 3000; ++i) ++seen[random.uniform_int(-1, 1)];
  // Three values from -1 to 1 show that both ends can come up and nothing outside does.
  EXPECT_EQ(seen.size(), 3u);
  EXPECT_TRUE(seen.contains(-1) && seen.contains(1));
  EXPECT_EQ(random.uniform_int(5, 5), 5);
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  // The full range holds 2^64 values, a count that does not fit in 64 bits, so computing hi - lo +
  // 1 would wrap to zero.
  const std::int64_t any = random.uniform_int(kMin, kMax);
  EXPECT_TRUE(any >= kMin && any <= kMax);
}

TEST(CoreRandom, UniformFloatStaysInTheHalfOpenRange) {
  core::SeededRandom random(99);
  float low = 1.0f, high = 0.0f;
  for (int i = 0; i < 10000; ++i) {
    const float value = random.uniform_float(0.0f, 1.0f);
    ASSERT_GE(value, 0.0f);
    ASSERT_LT(value, 1.0f);
    low = std::min(low, value);
    high = std::max(high, value);
  }
  // Among 10000 even draws about 100 fall below 0.01 and as many above 0.99, so a source that
  // misses either end shows up here.
  EXPECT_LT(low, 0.01f);
  EXPECT_GT(high, 0.99f);
  EXPECT_EQ(random.uniform_float(2.5f, 2.5f), 2.5f);
  // A range wider than the largest float neither overflows nor reaches hi.
  for (int i = 0; i < 100; ++i) {
    // The width of this range is twice FLT_MAX, which is infinite as a float, so the result cannot
    // be formed from hi - lo in float arithmetic.
    const float wide = random.uniform_float(-FLT_MAX, FLT_MAX);
    ASSERT_TRUE(std::isfinite(wide));
    ASSERT_LT(wide, FLT_MAX);
  }
  // A range one step wide can only give its low end.
  const float lo = 1.0f;
  // No float lies between these two, so rounding upwards would give hi, which the half-open range
  // excludes.
  const float hi = std::nextafter(lo, 2.0f);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(random.uniform_float(lo, hi), lo);
}

TEST(CoreRandom, ShuffleAsksForEachSwapPartnerInTurn) {
  EdgeRandom always_low(false);
  std::array<int, 4> items{1, 2, 3, 4};
  always_low.shuffle(items);
  using Range = std::pair<std::int64_t, std::int64_t>;
  // The shuffle works from the last slot down and picks a partner from the slots up to and
  // including the current one; slot 0 needs no draw.
  EXPECT_EQ(always_low.ranges, (std::vector<Range>{{0, 3}, {0, 2}, {0, 1}}));
  // With partner 0 each time, 1 2 3 4 becomes 4 2 3 1, then 3 2 4 1, then 2 3 4 1.
  EXPECT_EQ(items, (std::array<int, 4>{2, 3, 4, 1}));

  EdgeRandom always_high(true);
  always_high.shuffle(items);
  EXPECT_EQ(items, (std::array<int, 4>{2, 3, 4, 1})) << "picking the last slot each time keeps the order";

  std::vector<int> empty;
  // An empty list has no last slot, so the shuffle has to return without counting down from size
  // minus one.
  always_high.shuffle(empty);
}

TEST(CoreRandom, ShuffleMakesEveryOrderAboutEquallyOften) {
  core::SeededRandom random(2024);
  std::map<std::array<int, 3>, int> counts;
  constexpr int kRuns = 6000;
  for (int i = 0; i < kRuns; ++i) {
    std::array<int, 3> items{0, 1, 2};
    random.shuffle(items);
    ++counts[items];
  }
  // Three items have 3! = 6 orders, and each has to turn up.
  ASSERT_EQ(counts.size(), 6u);
  for (const auto& [order, count] : counts) {
    // Each order is expected 1000 times with a standard deviation of about 29, so a margin of 150
    // is roughly five deviations, while a biased swap rule would miss by more.
    EXPECT_GT(count, kRuns / 6 - 150);
    EXPECT_LT(count, kRuns / 6 + 150);
  }
}

}  // namespace
