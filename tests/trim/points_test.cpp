/*
 * Checks how chop markers are searched by frame and how markers and trim points pass through JSON.
 * The search tests build sparse marker sets from slot and frame pairs, since slot order and frame
 * order may differ. The JSON tests pin the exact compact text, then read text back, including
 * input that must be refused.
 */
#include "trim/points.hpp"

#include <gtest/gtest.h>

#include <optional>

#include "json/read.hpp"
#include "json/write.hpp"

namespace {

using trim::ChopMarkers;
using trim::TrimPoints;

// Slots that are not named stay empty, and a slot named twice keeps the later frame.
ChopMarkers markers(std::initializer_list<std::pair<std::size_t, std::uint64_t>> set) {
  ChopMarkers chops;
  for (const auto& [slot, frame] : set) chops.markers[slot] = frame;
  return chops;
}

TEST(TrimChopMarkers, NextAfterSearchesByValueStrictlyAbove) {
  struct Case {
    std::string_view name;
    ChopMarkers chops;
    std::uint64_t position;
    std::optional<std::uint64_t> next;
  };
  // With 500 in slot 0 and 100 in slot 2, position 50 gives 100 although slot 0 comes first, and
  // position 100 gives 500 because the comparison is strict.
  const Case kCases[] = {
      {"by value, not by slot", markers({{0, 500}, {2, 100}}), 50, 100},
      {"a marker equal to the position does not count", markers({{0, 500}, {2, 100}}), 100, 500},
      {"nothing above", markers({{0, 500}, {2, 100}}), 500, std::nullopt},
      {"no markers", ChopMarkers{}, 0, std::nullopt},
      {"repeated frames", markers({{1, 7}, {5, 7}, {9, 3}}), 3, 7},
      {"the largest frame", markers({{4, UINT64_MAX}}), UINT64_MAX - 1, UINT64_MAX},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.chops.next_after(c.position), c.next);
  }
}

// Frame 0 is a real position, so a marker counts by being set and not by being non-zero.
TEST(TrimChopMarkers, HasAnyCountsAMarkerAtFrameZero) {
  EXPECT_FALSE(ChopMarkers{}.has_any());
  EXPECT_TRUE(markers({{9, 0}}).has_any());
}

TEST(TrimJson, TrimPointsKeepBothKeysAndReadMissingOnesAsNone) {
  EXPECT_EQ(json::to_compact(TrimPoints{}).value(), R"({"start_sample":null,"end_sample":null})");
  EXPECT_EQ(json::to_compact(TrimPoints{10, 20}).value(), R"({"start_sample":10,"end_sample":20})");
  EXPECT_EQ(json::from_text<TrimPoints>(R"({"end_sample": 5})").value(), (TrimPoints{std::nullopt, 5}));
  // Positions are whole and unsigned: a negative or fractional number fails the read and is not
  // rounded or clamped.
  EXPECT_FALSE(json::from_text<TrimPoints>(R"({"start_sample": -1})"));
  EXPECT_FALSE(json::from_text<TrimPoints>(R"({"start_sample": 1.5})"));
}

TEST(TrimJson, ChopMarkersNeedExactlyTenMarkers) {
  const ChopMarkers chops = markers({{0, 1}, {9, 44100}});
  const std::string text = json::to_compact(chops).value();
  EXPECT_EQ(text, R"({"markers":[1,null,null,null,null,null,null,null,null,44100]})");
  EXPECT_EQ(json::from_text<ChopMarkers>(text).value(), chops);

  // One marker too few and one too many are both refused, with no padding or cutting to ten.
  EXPECT_FALSE(json::from_text<ChopMarkers>(R"({"markers": [1,2,3,4,5,6,7,8,9]})"));
  EXPECT_FALSE(json::from_text<ChopMarkers>(R"({"markers": [1,2,3,4,5,6,7,8,9,10,11]})"));
  const auto missing = json::from_text<ChopMarkers>("{}");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().message().find("missing field `markers`"), std::string::npos);
}

}  // namespace
