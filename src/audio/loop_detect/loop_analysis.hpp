#pragma once
// The loop detector's verdict on one sample: a plain value, kept in
// DecodedAudio and stored by the sample library, which hands it back on later
// decodes of the unchanged file.

#include <cstdint>
#include <optional>

namespace audio::loop_detect {

struct LoopAnalysis {
  bool is_loop = false;
  // 0.95, 0.85 or 0.8 for a loop, by the rule that fired; 0 otherwise.
  float confidence = 0.0f;
  // A whole number from 40 to 250 when present.
  std::optional<double> bpm;
  // 1, 2, 4, 8 or 16 bars of 4/4; present only when is_loop is set.
  std::optional<std::uint8_t> bars;
  // Above 0.9 and at most 1 when bpm is present; 0 when it is absent.
  float bpm_confidence = 0.0f;

  friend bool operator==(const LoopAnalysis&, const LoopAnalysis&) = default;
};

}  // namespace audio::loop_detect
