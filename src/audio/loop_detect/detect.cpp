/*
 * Judges whether a sample is a loop and estimates its tempo and bar count. detect_loop takes a
 * tempo from the clip's length or, failing that, from its file name, then measures how well onsets
 * sit on that tempo's grid and how quiet both ends are. decide_loop weighs this evidence against
 * fixed thresholds. Channel count and sample rate must not be zero, since both are divisors.
 */
#include "audio/loop_detect/detect.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "audio/analyze/fft.hpp"
#include "audio/analyze/mono.hpp"
#include "audio/loop_detect/name_tempo.hpp"

namespace audio::loop_detect {
namespace {

// One bar at kMaxTempo lasts 0.96 s, so clips between this limit and that length can get a tempo
// only from their name.
constexpr double kMinimumDurationSeconds = 0.5;
constexpr double kSecondsPerBarAtOneBpm = 240.0;  // four beats of 60 s
constexpr double kMinTempo = 40.0;
constexpr double kMaxTempo = 250.0;
constexpr std::array<std::uint8_t, 5> kBarCounts = {1, 2, 4, 8, 16};

constexpr std::size_t kOnsetFftSize = 1024;
constexpr std::size_t kOnsetHop = 512;
// This length yields three frames, the fewest that leave one with a neighbour on both sides for
// the peak test.
constexpr std::size_t kOnsetMinimumLength = 2048;
constexpr std::size_t kOnsetNeighbourhood = 10;  // frames on each side
constexpr std::size_t kEndFrames = 64;

}  // namespace

// Tries each bar count as the clip's whole length. For 8 s, two, four and eight bars give 60, 120
// and 240 BPM, all with fit 1; the tie goes to the tempo nearest 120, so the result is 120 BPM and
// four bars.
std::optional<DurationTempo> tempo_from_duration(double duration_seconds) {
  std::optional<DurationTempo> best;
  for (const std::uint8_t bars : kBarCounts) {
    const double raw = bars * kSecondsPerBarAtOneBpm / duration_seconds;
    // Written as a negated range so that a NaN tempo is skipped too.
    if (!(raw >= kMinTempo && raw <= kMaxTempo)) continue;
    const double tempo = std::round(raw);
    // Fit falls from 1 at a whole BPM to 0 halfway between two. A raw tempo of 120.04 scores 0.92;
    // the 0.9 limit allows about 0.05 BPM of deviation.
    const auto fit = static_cast<float>(std::max(0.0, 1.0 - 2.0 * std::fabs(raw - tempo)));
    // Compared as floats: a fit that rounds to exactly 0.9f passes here but
    // not the later test c > 0.9f.
    if (fit < 0.9f) continue;
    const DurationTempo candidate{tempo, bars, fit};
    if (!best) {
      best = candidate;
    } else if (candidate.fit - best->fit > 0.001f) {
      best = candidate;
    } else if (std::fabs(candidate.fit - best->fit) < 0.001f &&
               std::fabs(candidate.bpm - 120.0) < std::fabs(best->bpm - 120.0)) {
      best = candidate;
    }
  }
  return best;
}

// Scores how near the implied length is to each bar count, relative to that count. For 8.1 s at
// 120 BPM the length is 4.05 bars: s4 is about 0.99, s8 about 0.51, so four bars win.
NamedBars bars_for_name_tempo(double duration_seconds, double bpm) {
  const auto implied = static_cast<float>(duration_seconds / (kSecondsPerBarAtOneBpm / bpm));
  const float s1 = std::max(0.0f, 1.0f - std::fabs(implied - 1.0f));
  const float s2 = 1.0f - std::fabs(implied - 2.0f) / 2.0f;
  const float s4 = 1.0f - std::fabs(implied - 4.0f) / 4.0f;
  const float s8 = 1.0f - std::fabs(implied - 8.0f) / 8.0f;
  const float s16 = 1.0f - std::fabs(implied - 16.0f) / 16.0f;

  // A larger bar count wins only when it scores strictly above every smaller one.
  std::uint8_t bars = 1;
  if (s16 > std::max({s8, s4, s2, s1})) {
    bars = 16;
  } else if (s8 > std::max({s4, s2, s1})) {
    bars = 8;
  } else if (s4 > std::max(s2, s1)) {
    bars = 4;
  } else if (s2 > s1) {
    bars = 2;
  }
  const float best = std::max({s1, s2, s4, s8, s16});
  if (best > 0.9f) return {bars, best};
  // Zero confidence also keeps decide_loop from reporting the tempo, so a name whose tempo does
  // not fit the length has no effect on the result.
  return {std::nullopt, 0.0f};
}

// Gives the share of gaps between neighbouring onsets that last a whole number of eighth notes at
// `bpm`. Onsets are peaks in the summed rise of the spectrum from one frame to the next.
float onset_regularity(std::span<const float> mono, std::uint32_t sample_rate, double bpm) {
  if (mono.size() < kOnsetMinimumLength) return 0.0f;
  const std::vector<float> window = analyze::hann_window(kOnsetFftSize);
  analyze::ForwardFft fft(kOnsetFftSize);
  const std::size_t bins = kOnsetFftSize / 2 + 1;
  const std::size_t frames = (mono.size() - kOnsetFftSize) / kOnsetHop + 1;

  std::vector<float> strengths(frames);
  // Starting from silence makes frame 0 count its whole spectrum as a rise. The peak search begins
  // at frame 1, but frame 0 still enters the comparison and the means of nearby frames.
  std::vector<float> previous(bins, 0.0f);
  std::vector<float> frame(kOnsetFftSize);
  for (std::size_t k = 0; k < frames; ++k) {
    const float* start = mono.data() + k * kOnsetHop;
    for (std::size_t i = 0; i < kOnsetFftSize; ++i) frame[i] = start[i] * window[i];
    fft.transform_real(frame);
    float strength = 0.0f;
    for (std::size_t b = 0; b < bins; ++b) {
      const float magnitude = fft.magnitude(b);
      const float rise = magnitude - previous[b];
      // Only rises add up, so a decaying sound cannot cancel a new one starting in other bins.
      if (rise > 0.0f) strength += rise;
      previous[b] = magnitude;
    }
    strengths[k] = strength;
  }

  std::vector<double> onset_times;
  for (std::size_t i = 1; i + 1 < frames; ++i) {
    if (!(strengths[i] > strengths[i - 1] && strengths[i] > strengths[i + 1])) continue;
    // The neighbourhood is cut at both ends of the clip, so the mean divides by the frames
    // actually summed, the peak included.
    const std::size_t lo = i >= kOnsetNeighbourhood ? i - kOnsetNeighbourhood : 0;
    const std::size_t hi = std::min(frames - 1, i + kOnsetNeighbourhood);
    float sum = 0.0f;
    for (std::size_t j = lo; j <= hi; ++j) sum += strengths[j];
    const float mean = sum / static_cast<float>(hi - lo + 1);
    if (strengths[i] > 1.5f * mean) {
      onset_times.push_back(static_cast<double>(i * kOnsetHop) / sample_rate);
    }
  }
  // Three onsets give two gaps, the least accepted as evidence of a rhythm.
  if (onset_times.size() < 3) return 0.0f;

  const double eighth = (60.0 / bpm) * 0.5;
  std::size_t on_grid = 0;
  for (std::size_t i = 1; i < onset_times.size(); ++i) {
    const double distance = (onset_times[i] - onset_times[i - 1]) / eighth;
    const double nearest = std::round(distance);
    // The tolerance is relative to the count. At 120 BPM an eighth is 0.25 s: a gap of 0.51 s is
    // 2.04 eighths and counts, while 0.27 s is 1.08 and does not. Gaps that round to 0 count as
    // misses, and the test for them also prevents a division by zero.
    if (nearest > 0.0 && std::fabs(distance - nearest) / nearest < 0.05) ++on_grid;
  }
  return static_cast<float>(on_grid) / static_cast<float>(onset_times.size() - 1);
}

// One minus the RMS of the louder end, so a single loud end is enough to lower the score: 0.1 and
// 0.25 give 0.75. Clips under 128 frames score 0, which keeps the two ends from overlapping.
float quiet_ends(std::span<const float> samples, std::uint16_t channels) {
  const std::size_t frames = samples.size() / channels;
  if (frames < 2 * kEndFrames) return 0.0f;
  const std::size_t count = kEndFrames * channels;
  const auto rms = [count](std::span<const float> values) {
    float sum = 0.0f;
    for (const float v : values) sum += v * v;
    return std::sqrt(sum / static_cast<float>(count));
  };
  const float start = rms(samples.first(count));
  // Counted from whole frames, so a trailing partial frame is left out and the channels stay
  // aligned.
  const float end = rms(samples.subspan((frames - kEndFrames) * channels, count));
  return std::clamp(1.0f - std::max(start, end), 0.0f, 1.0f);
}

// The first matching rule wins, from strongest to weakest. All of them need a tempo confidence
// above 0.95; regular onsets, quiet ends or a longer clip then set the loop confidence.
LoopAnalysis decide_loop(const TempoEvidence& e) {
  const float c = e.bpm_confidence;
  float confidence = 0.0f;
  if (c > 0.98f && e.regularity > 0.6f) {
    confidence = 0.95f;
  } else if (c > 0.95f && e.quiet_ends > 0.7f) {
    confidence = 0.85f;
  } else if (c > 0.98f && e.duration_seconds > 1.0) {
    confidence = 0.8f;
  }
  if (confidence > 0.0f) return {true, confidence, e.bpm, e.bars, c};

  LoopAnalysis analysis;
  // A clip that is not a loop may still report its tempo, but without a bar count.
  if (e.bpm && c > 0.9f) {
    analysis.bpm = e.bpm;
    analysis.bpm_confidence = c;
  }
  return analysis;
}

LoopAnalysis detect_loop(std::span<const float> samples, std::uint16_t channels,
                         std::uint32_t sample_rate, const std::filesystem::path& path) {
  const std::size_t frames = samples.size() / channels;
  const double duration = static_cast<double>(frames) / static_cast<double>(sample_rate);
  if (duration < kMinimumDurationSeconds) return {};

  const std::optional<DurationTempo> from_duration = tempo_from_duration(duration);
  const std::optional<std::uint32_t> from_name = tempo_from_name(path);

  TempoEvidence evidence;
  evidence.duration_seconds = duration;
  // The length takes precedence: a tempo in the name is used only when no bar count fits the
  // duration.
  if (from_duration) {
    evidence.bpm = from_duration->bpm;
    evidence.bars = from_duration->bars;
    evidence.bpm_confidence = from_duration->fit;
  } else if (from_name) {
    evidence.bpm = static_cast<double>(*from_name);
    const NamedBars named = bars_for_name_tempo(duration, *evidence.bpm);
    evidence.bars = named.bars;
    evidence.bpm_confidence = named.confidence;
  }
  // The onset grid is built from the tempo, so without one the spectral work is skipped.
  if (evidence.bpm) {
    evidence.regularity =
        onset_regularity(analyze::to_mono(samples, channels), sample_rate, *evidence.bpm);
  }
  evidence.quiet_ends = quiet_ends(samples, channels);
  return decide_loop(evidence);
}

}  // namespace audio::loop_detect
