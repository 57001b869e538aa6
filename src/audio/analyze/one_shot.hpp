#pragma once
// The rule-based drum classifier: sorts a short sample into Kick, Snare, Hihat
// or OneShot from its zero-crossing rate, spectral centroid and the shares of
// its energy in a low, a middle and a high band, with fixed score formulas.
// It needs no model file. The drum-sample classifier (audio::decode) uses it
// when no network is loaded or a run fails, and as a second opinion when the
// network is unsure. Pure and deterministic; runs on whichever background
// thread classifies (decode workers, batch analysis, the stem service).

#include <cstdint>
#include <span>

#include "types/sample_type.hpp"

namespace audio::analyze {

// The signal features of the analysed segment, all single precision.
struct OneShotFeatures {
  float zero_crossing_rate = 0.0f;  // z, 0 to 1
  float centroid_hz = 0.0f;         // C
  float low = 0.0f;                 // share of energy at or below 150 Hz
  float mid = 0.0f;                 // share above 150 Hz up to 2000 Hz
  float high = 0.0f;                // share from 5000 Hz to min(rate/2, 12000 Hz)
};

struct OneShotScores {
  float kick = 0.0f;
  float hihat = 0.0f;
  float snare = 0.0f;
};

// The features of the loudest window within the first second (at most) of
// the mono mix. REQUIRES: channels >= 1.
OneShotFeatures one_shot_features(std::span<const float> samples, std::uint16_t channels,
                                  std::uint32_t sample_rate);

OneShotScores one_shot_scores(const OneShotFeatures& features);

// Kick over Hihat only when strictly greater, then that over Snare only when
// strictly greater; the pick stands when its score is at least 2.8, else
// OneShot.
types::SampleType decide_one_shot(const OneShotScores& scores);

// The whole classification: features, scores, decision. Every input,
// including an empty one, yields a kind. REQUIRES: channels >= 1.
types::SampleType classify_one_shot(std::span<const float> samples, std::uint16_t channels,
                                    std::uint32_t sample_rate);

}  // namespace audio::analyze
