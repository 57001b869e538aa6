#pragma once
// The two drum patterns of the demo kit's loops.

#include "demo_kit/sequencer.hpp"

namespace demo_kit {

// Two bars of four-on-the-floor house at 120 BPM with offbeat open hats,
// claps on two and four and an answering chord stab in the second bar.
Pattern house_groove_120();

// Four bars of swung boom-bap at 90 BPM: a syncopated kick, a heavy backbeat
// with ghost notes, eighth-note hats and sparse stabs, with a fill in bar four.
Pattern boom_bap_groove_90();

}  // namespace demo_kit
