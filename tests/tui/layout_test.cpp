/*
 * Pins how a length is shared out among constraints and how the resulting sizes become rectangles.
 * The solver is tested first on bare numbers, by a table of exact results and by a check that the
 * sizes add up to the length. Splitting is then tested on areas away from the origin, in both
 * directions, with sizes already known from the table.
 */
#include "tui/layout.hpp"

#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

namespace {

using tui::Constraint;

struct SolverCase {
  std::string name;
  std::uint16_t total;
  std::vector<Constraint> constraints;
  std::vector<std::uint16_t> expected;
};

// These results are frozen: every screen's geometry is built on them.
TEST(TuiLayout, SolverRulesAreFixed) {
  // Rounding is done on running totals, not on each size. Ten percent, 80 and 10 of 24 end at 2.4,
  // 21.6 and 24, floored to 2, 21 and 24, which gives 2, 19 and 3. Spare cells follow the same
  // rule: 13 cells for two equal fills split at 6.5, so the first gets 6 and the second 7. When
  // space is short, min areas shrink before fixed lengths, and within a kind the last shrinks
  // first.
  const std::vector<SolverCase> cases = {
      {"ten tenths over 105 alternate 10 and 11", 105, std::vector<Constraint>(10, Constraint::ratio(1, 10)),
       {10, 11, 10, 11, 10, 11, 10, 11, 10, 11}},
      {"the body shrinks first when space is short", 2,
       {Constraint::length(1), Constraint::min(1), Constraint::length(1)}, {1, 0, 1}},
      {"fills split the rest, spare cell to the later", 24,
       {Constraint::fill(1), Constraint::length(11), Constraint::fill(1)}, {6, 11, 7}},
      {"percentages floor cumulatively", 24,
       {Constraint::percentage(10), Constraint::percentage(80), Constraint::percentage(10)}, {2, 19, 3}},
      {"fill weights", 12, {Constraint::fill(1), Constraint::fill(2)}, {4, 8}},
      {"min grows when nothing fills", 10, {Constraint::length(3), Constraint::min(2)}, {3, 7}},
      {"two mins share the spare", 11, {Constraint::min(1), Constraint::min(1)}, {5, 6}},
      {"fill wins over min for the spare", 10, {Constraint::min(2), Constraint::fill(1)}, {2, 8}},
      {"lengths alone leave space unused", 10, {Constraint::length(3), Constraint::length(4)}, {3, 4}},
      {"max takes its size when there is room", 10, {Constraint::max(4), Constraint::fill(1)}, {4, 6}},
      {"short space cuts from the end", 5,
       {Constraint::length(3), Constraint::length(3), Constraint::length(3)}, {3, 2, 0}},
      {"mins give up before lengths, the last one first", 6,
       {Constraint::min(3), Constraint::length(3), Constraint::min(3)}, {3, 3, 0}},
      {"ratios of thirds over 10", 10,
       {Constraint::ratio(1, 3), Constraint::ratio(1, 3), Constraint::ratio(1, 3)}, {3, 3, 4}},
      {"a percentage above 100 counts as 100", 10, {Constraint::percentage(150)}, {10}},
      {"a zero denominator gives nothing", 10, {Constraint::ratio(1, 0), Constraint::fill(1)}, {0, 10}},
      {"all fills of weight 0 share equally", 9, {Constraint::fill(0), Constraint::fill(0)}, {4, 5}},
      {"zero length", 0, {Constraint::fill(1), Constraint::length(3)}, {0, 0}},
      {"no constraints", 7, {}, {}},
      {"splash band on 30 rows", 30, {Constraint::fill(1), Constraint::length(11), Constraint::fill(1)}, {9, 11, 10}},
  };
  for (const SolverCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(tui::solve_sizes(c.total, c.constraints), c.expected);
  }
}

TEST(TuiLayout, FlexibleAreasAlwaysFillTheLength) {
  for (std::uint16_t total : {0, 1, 7, 24, 101, 1000, 65535}) {
    SCOPED_TRACE(total);
    // The fill takes up whatever the others leave, so the sum can be exact at large lengths; at
    // small ones the other areas have to shrink.
    const std::vector<Constraint> cs = {Constraint::percentage(33), Constraint::length(5), Constraint::ratio(2, 7),
                                        Constraint::min(4), Constraint::fill(3)};
    const auto sizes = tui::solve_sizes(total, cs);
    // Summing from 0u keeps the total in an unsigned int, so sizes adding up to more than 65535
    // cannot wrap round and match by accident.
    EXPECT_EQ(std::accumulate(sizes.begin(), sizes.end(), 0u), total);
  }
}

TEST(TuiLayout, SplitPlacesAreasOneAfterAnother) {
  const auto rows = tui::split(tui::Rect{2, 3, 10, 24}, tui::Direction::Vertical,
                               {Constraint::percentage(10), Constraint::percentage(80), Constraint::percentage(10)});
  ASSERT_EQ(rows.size(), 3u);
  // Heights 2, 19 and 3 start at y 3, 5 and 24, and the last row ends at 27, the bottom edge of
  // the area. Across the split direction each row keeps the full width.
  EXPECT_EQ(rows[0], (tui::Rect{2, 3, 10, 2}));
  EXPECT_EQ(rows[1], (tui::Rect{2, 5, 10, 19}));
  EXPECT_EQ(rows[2], (tui::Rect{2, 24, 10, 3}));

  const auto cols = tui::split(tui::Rect{0, 1, 24, 5}, tui::Direction::Horizontal,
                               {Constraint::fill(1), Constraint::length(11), Constraint::fill(1)});
  EXPECT_EQ(cols[1], (tui::Rect{6, 1, 11, 5}));
  EXPECT_EQ(cols[2], (tui::Rect{17, 1, 7, 5}));
}

}  // namespace
