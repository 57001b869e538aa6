#pragma once
// The layout solver: splits a length (or a Rect, along one direction) into
// consecutive areas by constraints. Pure functions, tested without drawing;
// every screen's geometry depends on their exact results, so the rules are
// fixed:
//
// 1. Each area first gets its base size: Length(n), Min(n) and Max(n) get n;
//    Percentage and Ratio areas get shares of the whole length; Fill areas 0.
// 2. Percentage and Ratio shares use cumulative flooring over the areas in
//    order: the k-th proportional area ends at floor(total x (sum of the
//    first k fractions)). Sizes therefore differ by at most one and the spare
//    cells of the rounding go to later areas (ten Ratio(1,10) over 105 give
//    10, 11, 10, 11, ...; Percentage 10/80/10 over 24 gives 2, 19, 3).
// 3. Cells left over go to the Fill areas by weight, again with cumulative
//    flooring (Fill, Length(11), Fill over 24 gives 6, 11, 7); with no Fill
//    area, the Min areas share them equally the same way. So whenever a Fill
//    or Min area exists, the sizes sum to the length; otherwise the space
//    after the last area stays unused.
// 4. When the base sizes need more than the length, Min areas give up their
//    cells first, the last one first (Length(1), Min(1), Length(1) over 2
//    gives 1, 0, 1); then areas are cut from the end until the sizes fit.
//
// A Percentage above 100 counts as 100, a Ratio above 1 as 1, a Ratio with a
// zero denominator as 0. No margins, no spacing.

#include <cstdint>
#include <span>
#include <vector>

#include "tui/rect.hpp"

namespace tui {

struct Constraint {
  enum class Kind : std::uint8_t { Length, Min, Max, Percentage, Ratio, Fill };
  Kind kind = Kind::Length;
  std::uint32_t a = 0;  // the length, the percentage, the numerator or the weight
  std::uint32_t b = 1;  // the Ratio's denominator

  static constexpr Constraint length(std::uint16_t n) { return {Kind::Length, n}; }
  static constexpr Constraint min(std::uint16_t n) { return {Kind::Min, n}; }
  static constexpr Constraint max(std::uint16_t n) { return {Kind::Max, n}; }
  static constexpr Constraint percentage(std::uint16_t p) { return {Kind::Percentage, p}; }
  static constexpr Constraint ratio(std::uint32_t num, std::uint32_t den) { return {Kind::Ratio, num, den}; }
  static constexpr Constraint fill(std::uint16_t weight) { return {Kind::Fill, weight}; }

  friend constexpr bool operator==(const Constraint&, const Constraint&) = default;
};

enum class Direction : std::uint8_t { Horizontal, Vertical };

// The sizes of the areas, one per constraint, by the rules above.
std::vector<std::uint16_t> solve_sizes(std::uint16_t total, std::span<const Constraint> constraints);

// Splits `area` along `direction` into consecutive rectangles of the solved
// sizes; each spans the whole area across the other direction.
std::vector<Rect> split(Rect area, Direction direction, std::span<const Constraint> constraints);

inline std::vector<Rect> split(Rect area, Direction direction, std::initializer_list<Constraint> constraints) {
  return split(area, direction, std::span<const Constraint>(constraints.begin(), constraints.size()));
}

}  // namespace tui
