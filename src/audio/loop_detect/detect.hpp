#pragma once
// Decides whether a decoded sample is a loop meant to repeat in time, and
// finds its tempo and length in bars, from how well its duration fits whole
// 4/4 bars at a whole-number tempo, a tempo in its file or folder names, how
// regularly its onsets fall on an eighth-note grid, and how quiet its two ends
// are. Called by the full-mode decode (audio::decode) when the sample library
// holds no result for the file. Pure, deterministic and reentrant: several
// decode workers and the batch analysis thread run it at once.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>

#include "audio/loop_detect/loop_analysis.hpp"

namespace audio::loop_detect {

// The tempo that the duration alone suggests.
struct DurationTempo {
  double bpm = 0.0;
  std::uint8_t bars = 0;
  float fit = 0.0f;  // 0.9 to 1
};

// The best whole-number tempo from 40 to 250 at 1, 2, 4, 8 or 16 bars whose
// exact value lies within 0.05 of it (fit of at least 0.9); among good fits
// the one nearest to 120 wins.
std::optional<DurationTempo> tempo_from_duration(double duration_seconds);

// The bar count that a name tempo implies for the duration, with its score,
// when that score is above 0.9.
struct NamedBars {
  std::optional<std::uint8_t> bars;
  float confidence = 0.0f;
};
NamedBars bars_for_name_tempo(double duration_seconds, double bpm);

// The share of consecutive onset pairs whose distance is a whole number of
// eighth notes at `bpm` (within 5 %); 0 with fewer than three onsets.
float onset_regularity(std::span<const float> mono, std::uint32_t sample_rate, double bpm);

// 1 minus the louder RMS of the first and the last 64 frames, clamped to 0 to
// 1; 0 for fewer than 128 frames.
float quiet_ends(std::span<const float> samples, std::uint16_t channels);

// The decision table over the tempo evidence. `tempo` is the chosen tempo with
// its bar count (bars absent when the name tempo fitted no bar count).
struct TempoEvidence {
  std::optional<double> bpm;
  std::optional<std::uint8_t> bars;
  float bpm_confidence = 0.0f;  // c
  float regularity = 0.0f;      // g
  float quiet_ends = 0.0f;      // q
  double duration_seconds = 0.0;
};
LoopAnalysis decide_loop(const TempoEvidence& evidence);

// REQUIRES: channels >= 1 and sample_rate > 0. `path` is read only as text.
LoopAnalysis detect_loop(std::span<const float> samples, std::uint16_t channels,
                         std::uint32_t sample_rate, const std::filesystem::path& path);

}  // namespace audio::loop_detect
