#pragma once
// The program's source of randomness, injected wherever behaviour depends on
// it (the main loop's shuffled choice among ready sources, random picks) so
// that tests can fix or script the outcome.
//
// Implementations supply uniform integers and floats; shuffle() is built on
// uniform_int, so a scripted source also decides the shuffle. Not thread-safe:
// each thread that needs randomness owns its own source.

#include <cstdint>
#include <random>
#include <ranges>
#include <utility>

namespace core {

class Random {
 public:
  virtual ~Random() = default;

  // A uniformly distributed integer in [lo, hi], both ends included.
  // REQUIRES: lo <= hi
  virtual std::int64_t uniform_int(std::int64_t lo, std::int64_t hi) = 0;
  // A uniformly distributed float in [lo, hi); lo itself when lo == hi.
  // REQUIRES: lo <= hi, both finite
  virtual float uniform_float(float lo, float hi) = 0;

  // Puts the items in a uniformly random order (Fisher-Yates).
  template <std::ranges::random_access_range R>
  void shuffle(R&& items) {
    const auto first = std::ranges::begin(items);
    for (auto i = std::ranges::distance(items); i > 1; --i) {
      const auto j = uniform_int(0, static_cast<std::int64_t>(i - 1));
      std::ranges::iter_swap(first + (i - 1), first + j);
    }
  }
};

// A pseudo-random generator (64-bit Mersenne Twister). The same seed gives the
// same sequence on the same standard library.
class SeededRandom final : public Random {
 public:
  explicit SeededRandom(std::uint64_t seed) : engine_(seed) {}
  // Seeded from the system's entropy source.
  static SeededRandom from_entropy();

  std::int64_t uniform_int(std::int64_t lo, std::int64_t hi) override;
  float uniform_float(float lo, float hi) override;

 private:
  std::mt19937_64 engine_;
};

}  // namespace core
