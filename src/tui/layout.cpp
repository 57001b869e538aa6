#include "tui/layout.hpp"

#include <algorithm>
#include <numeric>

namespace tui {
namespace {

using Kind = Constraint::Kind;

// A fraction of the whole length, reduced to at most 1.
struct Fraction {
  std::uint64_t num;
  std::uint64_t den;
};

Fraction proportion(const Constraint& c) {
  if (c.kind == Kind::Percentage) return {std::min<std::uint64_t>(c.a, 100), 100};
  if (c.b == 0) return {0, 1};
  return {std::min<std::uint64_t>(c.a, c.b), c.b};
}

// Cumulative flooring of proportional shares: keeps the running sum of the
// fractions exactly (as num/den) and cuts each share at floor(total * sum).
class CumulativeShares {
 public:
  explicit CumulativeShares(std::uint64_t total) : total_(total) {}

  std::uint64_t next(Fraction f) {
    // sum + f, over the least common denominator. Denominators stay small in
    // practice (100 for percentages); a mix whose common denominator would
    // grow past 2^40 is approximated by capping the sum at 1.
    // Both stay at most 2^40, so total (16 bits) x num fits in 64 bits.
    constexpr std::uint64_t kLimit = std::uint64_t{1} << 40;
    const std::uint64_t g = std::gcd(den_, f.den);
    if (den_ / g > kLimit / f.den) {
      num_ = den_;  // treat the rest as "up to the end"
    } else {
      const std::uint64_t lcm = den_ / g * f.den;
      num_ = num_ * (lcm / den_) + f.num * (lcm / f.den);
      den_ = lcm;
    }
    if (num_ > den_) num_ = den_;
    const std::uint64_t end = total_ * num_ / den_;
    const std::uint64_t share = end - end_;
    end_ = end;
    return share;
  }

 private:
  std::uint64_t total_;
  std::uint64_t num_ = 0;
  std::uint64_t den_ = 1;
  std::uint64_t end_ = 0;
};

// Splits `spare` cells over the weights with cumulative flooring.
void distribute(std::uint64_t spare, std::span<const std::size_t> indices, std::span<const std::uint64_t> weights,
                std::vector<std::uint64_t>& sizes) {
  std::uint64_t total_weight = 0;
  for (std::uint64_t w : weights) total_weight += w;
  const bool equal = total_weight == 0;
  if (equal) total_weight = weights.size();
  std::uint64_t cumulative = 0;
  std::uint64_t given = 0;
  for (std::size_t k = 0; k < indices.size(); ++k) {
    cumulative += equal ? 1 : weights[k];
    const std::uint64_t end = spare * cumulative / total_weight;
    sizes[indices[k]] += end - given;
    given = end;
  }
}

}  // namespace

std::vector<std::uint16_t> solve_sizes(std::uint16_t total, std::span<const Constraint> constraints) {
  std::vector<std::uint64_t> sizes(constraints.size(), 0);
  CumulativeShares shares(total);
  std::vector<std::size_t> fills, mins;
  std::vector<std::uint64_t> fill_weights, min_weights;

  for (std::size_t i = 0; i < constraints.size(); ++i) {
    const Constraint& c = constraints[i];
    switch (c.kind) {
      case Kind::Length:
      case Kind::Max:
        sizes[i] = c.a;
        break;
      case Kind::Min:
        sizes[i] = c.a;
        mins.push_back(i);
        min_weights.push_back(1);
        break;
      case Kind::Percentage:
      case Kind::Ratio:
        sizes[i] = shares.next(proportion(c));
        break;
      case Kind::Fill:
        fills.push_back(i);
        fill_weights.push_back(c.a);
        break;
    }
  }

  const std::uint64_t used = std::accumulate(sizes.begin(), sizes.end(), std::uint64_t{0});
  if (used < total) {
    const std::uint64_t spare = total - used;
    if (!fills.empty()) {
      distribute(spare, fills, fill_weights, sizes);
    } else if (!mins.empty()) {
      distribute(spare, mins, min_weights, sizes);
    }
  } else if (used > total) {
    std::uint64_t excess = used - total;
    for (auto it = mins.rbegin(); it != mins.rend() && excess > 0; ++it) {
      const std::uint64_t give = std::min(excess, sizes[*it]);
      sizes[*it] -= give;
      excess -= give;
    }
    for (std::size_t i = sizes.size(); i-- > 0 && excess > 0;) {
      const std::uint64_t give = std::min(excess, sizes[i]);
      sizes[i] -= give;
      excess -= give;
    }
  }

  std::vector<std::uint16_t> result(sizes.size());
  std::transform(sizes.begin(), sizes.end(), result.begin(),
                 [](std::uint64_t s) { return static_cast<std::uint16_t>(s); });
  return result;
}

std::vector<Rect> split(Rect area, Direction direction, std::span<const Constraint> constraints) {
  const bool horizontal = direction == Direction::Horizontal;
  const std::vector<std::uint16_t> sizes = solve_sizes(horizontal ? area.width : area.height, constraints);
  std::vector<Rect> rects;
  rects.reserve(sizes.size());
  std::uint16_t offset = horizontal ? area.x : area.y;
  for (std::uint16_t size : sizes) {
    rects.push_back(horizontal ? Rect{offset, area.y, size, area.height} : Rect{area.x, offset, area.width, size});
    offset = static_cast<std::uint16_t>(offset + size);
  }
  return rects;
}

}  // namespace tui
