/*
 * Checks the short texts made for display: the label of a slot counted from zero, and names cut to
 * a width.
 */
#include "labels/labels.hpp"

#include <gtest/gtest.h>

#include <string_view>

namespace {

// Index 9 gives "0", as on a keyboard's number row; beyond it the label is index plus one.
TEST(LabelsSlotLabel, NumberRowWithZeroLast) {
  EXPECT_EQ(labels::slot_label(0), "1");
  EXPECT_EQ(labels::slot_label(8), "9");
  EXPECT_EQ(labels::slot_label(9), "0");
  EXPECT_EQ(labels::slot_label(10), "11");
}

TEST(LabelsTruncateName, CountsCharactersNotBytes) {
  struct Case {
    std::string_view name;
    std::string_view input;
    std::size_t max;
    std::string_view expected;
  };
  // The mark counts towards the width: at 8 there is room for seven letters and the mark. At 3 or
  // less the name is cut without it.
  const Case kCases[] = {
      {"fits exactly", "Snare Tight", 11, "Snare Tight"},
      {"shortened with the mark", "Snare Tight", 8, "Snare T…"},
      {"smallest width with the mark", "Snare Tight", 4, "Sna…"},
      {"too narrow for the mark", "Snare Tight", 3, "Sna"},
      {"zero width", "Snare Tight", 0, ""},
      {"empty name", "", 5, ""},
      {"empty name at zero width", "", 0, ""},
      {"multi-byte letters fit by characters", "Crème brûlée", 12, "Crème brûlée"},
      {"multi-byte letters cut after whole characters", "Crème brûlée", 10, "Crème brû…"},
      {"cut right after a multi-byte letter", "Crème brûlée", 3, "Crè"},
      {"four-byte characters", "🥁🥁🥁🥁🥁", 4, "🥁🥁🥁…"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(labels::truncate_name(c.input, c.max), c.expected);
  }
}

}  // namespace
