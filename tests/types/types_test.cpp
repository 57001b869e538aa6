/*
 * Holds two enums to fixed numbers and texts. Each value goes out through its number and names and
 * must come back from them as the same value, while text that is not an exact match must give an
 * empty result. The JSON test takes the second enum through writing and reading, where the same
 * exact match applies inside the quotes.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <optional>

#include "json/read.hpp"
#include "json/write.hpp"
#include "types/sample_type.hpp"
#include "types/when_loop_ends.hpp"

namespace {

using types::SampleType;
using types::WhenLoopEnds;

TEST(TypesSampleType, NumbersAndNamesAreFixed) {
  struct Case {
    SampleType type;
    int number;
    std::string_view log_name;
    std::string_view stored_name;
  };
  const Case kCases[] = {
      {SampleType::Kick, 0, "Kick", "KICK"},
      {SampleType::Snare, 1, "Snare", "SNARE"},
      {SampleType::Hihat, 2, "Hihat", "HIHAT"},
      {SampleType::OneShot, 3, "OneShot", "ONE_SHOT"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.log_name);
    EXPECT_EQ(static_cast<int>(c.type), c.number);
    EXPECT_EQ(types::sample_type_from_index(static_cast<std::size_t>(c.number)), c.type);
    EXPECT_EQ(types::log_name(c.type), c.log_name);
    // The fmt formatter has to agree with log_name, so "{}" on OneShot prints "OneShot" and not
    // the stored "ONE_SHOT".
    EXPECT_EQ(fmt::format("{}", c.type), c.log_name);
    EXPECT_EQ(types::stored_name(c.type), c.stored_name);
    EXPECT_EQ(types::sample_type_from_stored_name(c.stored_name), c.type);
  }
  EXPECT_EQ(sizeof(SampleType), 1u);
  // The numbers run from 0 to 3, so 4 is the first index past the end and gives nullopt instead of
  // an invalid enum value.
  EXPECT_EQ(types::sample_type_from_index(4), std::nullopt);
}

TEST(TypesSampleType, StoredNamesAreCaseSensitiveAndExact) {
  // "OneShot" is a log name and "ONE_SHOT " has a trailing space; neither is trimmed or folded
  // into the stored form.
  for (std::string_view text : {"kick", "Kick", "ONESHOT", "ONE_SHOT ", "", "OneShot"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(types::sample_type_from_stored_name(text), std::nullopt);
  }
}

TEST(TypesWhenLoopEnds, NamesRoundTripCaseSensitively) {
  EXPECT_EQ(sizeof(WhenLoopEnds), 1u);
  EXPECT_EQ(static_cast<int>(WhenLoopEnds::Stop), 0);
  EXPECT_EQ(static_cast<int>(WhenLoopEnds::KeepPlaying), 1);
  for (WhenLoopEnds value : {WhenLoopEnds::Stop, WhenLoopEnds::KeepPlaying}) {
    EXPECT_EQ(types::when_loop_ends_from_name(types::name(value)), value);
  }
  EXPECT_EQ(types::name(WhenLoopEnds::KeepPlaying), "KeepPlaying");
  for (std::string_view text : {"keepplaying", "stop", "STOP", "Keep Playing", ""}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(types::when_loop_ends_from_name(text), std::nullopt);
  }
}

// Inside a document the value is the string of its name; anything else makes
// the document unreadable.
TEST(TypesWhenLoopEnds, JsonFormIsTheNameString) {
  EXPECT_EQ(json::to_compact(WhenLoopEnds::KeepPlaying), "\"KeepPlaying\"");
  EXPECT_EQ(json::to_compact(std::vector{WhenLoopEnds::Stop}), "[\"Stop\"]");
  EXPECT_EQ(json::from_text<WhenLoopEnds>("\"KeepPlaying\""), WhenLoopEnds::KeepPlaying);
  EXPECT_EQ(json::from_text<WhenLoopEnds>("\"Stop\""), WhenLoopEnds::Stop);
  // The first two are valid JSON strings with the wrong case. 1 is the number of KeepPlaying, yet
  // a number is refused too.
  for (std::string_view text : {"\"keepplaying\"", "\"STOP\"", "1", "null", "true"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(json::from_text<WhenLoopEnds>(text));
  }
}

}  // namespace
