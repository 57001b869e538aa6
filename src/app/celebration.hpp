#pragma once
// The tutorial-completion celebration: fireworks launched in six bursts
// after the last tutorial step. The completion check starts it, the
// interface tick animates it, drawing shows it while it is present, and
// Enter in the global key layer removes it. Plain values; main thread.

#include <cstdint>
#include <vector>

namespace app {

// One spark. Position and velocity are in percent of the area the
// celebration is drawn in (velocity per tick); colour is 0xRRGGBB.
struct CelebrationParticle {
  double x = 0.0;
  double y = 0.0;
  double vx = 0.0;
  double vy = 0.0;
  std::uint64_t birth_tick = 0;
  std::uint64_t lifetime_ticks = 0;
  std::uint32_t color = 0;
  friend bool operator==(const CelebrationParticle&, const CelebrationParticle&) = default;
};

struct Celebration {
  std::vector<CelebrationParticle> particles;
  std::uint64_t start_tick = 0;
  std::uint8_t bursts_launched = 0;  // of the six bursts
};

}  // namespace app
