#pragma once
// One decoded sample in the form that playback, drawing and analysis share:
// all of the file's audio as interleaved 32-bit floats at its own rate and
// channel count, a waveform envelope for drawing, its kind and, after a full
// decode, its loop analysis.
//
// The sample and peak buffers are never written after the decoder returns;
// whoever needs them beyond the record takes another reference instead of a
// copy, so they are read freely from several threads at once (the decoded-
// audio cache on the main thread, the output player's voices, the stretch
// worker, drawing). The audio thread must never hold the last reference.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "audio/loop_detect/loop_analysis.hpp"
#include "types/sample_type.hpp"

namespace audio::decode {

using SharedSamples = std::shared_ptr<const std::vector<float>>;

struct DecodedAudio {
  std::filesystem::path path;  // as the caller gave it
  // Interleaved: frame f, channel c at f × channels + c. Integer formats are
  // scaled to −1..1, float formats kept as they are (beyond ±1 included);
  // never clamped or resampled.
  SharedSamples samples;
  std::uint32_t sample_rate = 0;  // Hz
  std::uint16_t channels = 1;     // at least 1
  // Whole frames ÷ sample_rate; zero with fewer samples than channels.
  std::chrono::nanoseconds duration{0};
  // max(requested count, 8) values in 0..1: the loudest sample of any channel
  // within each bucket of frames.
  SharedSamples peaks;
  types::SampleType sample_type = types::SampleType::OneShot;
  // Present after a full decode, absent after a fast one.
  std::optional<loop_detect::LoopAnalysis> loop_analysis;
};

// frames ÷ rate with nanosecond precision; zero for a zero rate.
std::chrono::nanoseconds duration_of(std::uint64_t frames, std::uint32_t sample_rate);

}  // namespace audio::decode
