#pragma once
// The demo kit's one-shot sounds, each synthesised from scratch at 44.1 kHz:
// a kick with a pitch sweep, a snare of noise over a tuned body, closed and
// open hi-hats of filtered metallic noise, a clap of several noise bursts and
// a detuned-saw chord stab with a filter envelope. Every sound is shorter
// than 0.96 s, one bar at 250 BPM, the fastest tempo a loop may have, so no
// one-shot's length reads as a whole number of bars. Each function makes the
// same sound on every call.

#include <cstdint>

#include "demo_kit/dsp.hpp"

namespace demo_kit {

Buffer make_kick();          // mono, 0.6 s
Buffer make_snare();         // mono, 0.45 s
Buffer make_closed_hihat();  // mono, 0.15 s
Buffer make_open_hihat();    // mono, 0.8 s
Buffer make_clap();          // stereo, 0.5 s
Buffer make_stab();          // stereo, 0.9 s

enum class Voice : std::uint8_t { Kick, Snare, ClosedHat, OpenHat, Clap, Stab };

// All six sounds, made once, for the loops to play.
struct Kit {
  Buffer kick, snare, closed_hat, open_hat, clap, stab;

  static Kit synthesise();
  const Buffer& sound(Voice voice) const;
};

}  // namespace demo_kit
