#pragma once
// Turns a drum pattern into a seamless stereo loop: each hit places one of
// the kit's sounds on a sixteenth-note grid with its own level and pan, odd
// sixteenths are pushed late by the swing amount, and tails that run past the
// loop's end wrap round to its start, so the loop repeats without a gap or a
// click. Single-threaded.

#include <cstdint>
#include <vector>

#include "core/error.hpp"
#include "demo_kit/dsp.hpp"
#include "demo_kit/sounds.hpp"

namespace demo_kit {

struct Hit {
  int step;    // sixteenth notes from the loop's start
  Voice voice;
  float gain;  // 1 plays the sound at its own level
};

struct Pattern {
  int bpm = 120;
  int bars = 1;         // of 4/4
  float swing = 0.0f;   // fraction of a sixteenth that odd sixteenths come late
  std::vector<Hit> hits;

  // Adds a hit at `step` sixteenths into bar `bar` (both counted from 0).
  void add(int bar, int step, Voice voice, float gain);
};

// Renders the pattern as a stereo loop of exactly `bars` bars.
// Fails when the tempo does not give a whole number of frames for the bars,
// since the loop would then drift against the tempo it is named after, or
// when a hit lies outside the loop.
[[nodiscard]] core::Result<Buffer> render_loop(const Pattern& pattern, const Kit& kit);

}  // namespace demo_kit
