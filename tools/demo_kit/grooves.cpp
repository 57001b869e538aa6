/*
 * Describes two drum loops as lists of hits and renders no audio. Each function sets tempo, length
 * and swing, adds the repeating parts bar by bar, then places single hits by hand. Bars and steps
 * count from 0, and render_loop refuses hits outside the loop, so a shorter pattern must also drop
 * its late hand-placed hits.
 */
#include "demo_kit/grooves.hpp"

#include <initializer_list>

namespace demo_kit {

// At 120 BPM a step is 5512.5 frames, so a swing of 0.08 moves the odd steps 441 frames (10 ms)
// late.
Pattern house_groove_120() {
  Pattern pattern{.bpm = 120, .bars = 2, .swing = 0.08f, .hits = {}};
  for (int bar = 0; bar < pattern.bars; ++bar) {
    for (int beat_step : {0, 4, 8, 12}) {
      pattern.add(bar, beat_step, Voice::Kick, 1.0f);
      pattern.add(bar, beat_step, Voice::ClosedHat, 0.28f);
    }
    for (int offbeat : {2, 6, 10, 14}) pattern.add(bar, offbeat, Voice::OpenHat, 0.5f);
    for (int backbeat : {4, 12}) pattern.add(bar, backbeat, Voice::Clap, 0.75f);
    for (int odd = 1; odd < 16; odd += 2) {
      if (bar == 1 && odd == 15) continue;  // room for the snare pickup
      pattern.add(bar, odd, Voice::ClosedHat, 0.2f);
    }
  }
  pattern.add(0, 0, Voice::Stab, 0.38f);
  pattern.add(1, 3, Voice::Stab, 0.4f);
  // Step 26 starts at frame 143325, so the 39690-frame stab passes the loop's end at 176400 and
  // its last 6615 frames wrap onto the start.
  pattern.add(1, 10, Voice::Stab, 0.34f);
  pattern.add(1, 15, Voice::Snare, 0.3f);
  return pattern;
}

Pattern boom_bap_groove_90() {
  Pattern pattern{.bpm = 90, .bars = 4, .swing = 0.2f, .hits = {}};
  for (int bar = 0; bar < pattern.bars; ++bar) {
    const bool last_bar = bar == 3;
    for (int backbeat : {4, 12}) pattern.add(bar, backbeat, Voice::Snare, 0.95f);
    for (int eighth = 0; eighth < 16; eighth += 2) {
      if (last_bar && eighth == 14) continue;  // the open hat takes this one
      const bool on_beat = eighth % 4 == 0;
      pattern.add(bar, eighth, Voice::ClosedHat, on_beat ? 0.42f : 0.3f);
    }
    if (bar % 2 == 0) {
      pattern.add(bar, 0, Voice::Kick, 1.0f);
      pattern.add(bar, 7, Voice::Kick, 0.7f);
      pattern.add(bar, 10, Voice::Kick, 0.9f);
      // Both steps are odd, so swing delays them by 0.2 of a 7350-frame step, 1470 frames, while
      // the even eighths above stay on the grid.
      pattern.add(bar, 7, Voice::ClosedHat, 0.16f);
      pattern.add(bar, 15, Voice::ClosedHat, 0.16f);
    } else {
      pattern.add(bar, 0, Voice::Kick, 1.0f);
      pattern.add(bar, 3, Voice::Kick, 0.6f);
      pattern.add(bar, 8, Voice::Kick, 0.8f);
      pattern.add(bar, 11, Voice::Kick, 0.7f);
    }
  }
  pattern.add(1, 15, Voice::Snare, 0.22f);
  pattern.add(3, 9, Voice::Snare, 0.2f);
  pattern.add(3, 15, Voice::Snare, 0.3f);
  pattern.add(3, 12, Voice::Clap, 0.45f);
  pattern.add(3, 14, Voice::OpenHat, 0.45f);

  pattern.add(0, 0, Voice::Stab, 0.45f);
  pattern.add(1, 10, Voice::Stab, 0.35f);
  pattern.add(2, 0, Voice::Stab, 0.45f);
  pattern.add(3, 3, Voice::Stab, 0.35f);
  pattern.add(3, 6, Voice::Stab, 0.3f);
  return pattern;
}

}  // namespace demo_kit
