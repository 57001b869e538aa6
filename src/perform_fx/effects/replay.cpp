// The kinds that replay the recent past: beat repeat, halftime, tape stop.
#include <algorithm>
#include <cmath>

#include "core/saturating.hpp"
#include "perform_fx/effects/kinds.hpp"

namespace perform_fx::effects {

// ---- BeatRepeat ----

BeatRepeat BeatRepeat::build(Arena& arena, std::uint32_t sample_rate, std::size_t history_capacity) noexcept {
  BeatRepeat repeat;
  repeat.kept = arena.take(history_capacity);
  // 10 ms, the same length `prepare` computes as its upper bound for the blend.
  repeat.tail = arena.take(static_cast<std::size_t>(samples_of(0.01, sample_rate)));
  return repeat;
}

void BeatRepeat::prepare(const StartContext& start) noexcept {
  const std::uint64_t d = start.division_samples;
  if (d == 0) return;  // slice 0: the block passes unchanged
  // The capture is at least one division long, so that the slice fits in it.
  const std::uint64_t capture = std::max(d, start.capture_samples);
  // The history holds no more than its capacity; what lies before it reads
  // as zeros, so only that much is kept.
  kept_count = std::min<std::uint64_t>(capture, kept.size());
  start.history.read_back(kept_count, kept.first(static_cast<std::size_t>(kept_count)));
  slice = d;
  position = 0;

  const std::uint64_t n = samples_of(0.01, start.sample_rate);
  // At most half the slice, so the blended end never overlaps the start it is mixed with. At 48
  // kHz, D = 24000 gives m = 960 and a tail from 23040; D = 600 gives m = 300.
  const std::uint64_t m = std::min<std::uint64_t>({slice / 2, n, tail.size()});
  tail_start = slice - m;
  tail_count = 0;  // `at` reads the unblended slice while the end is made
  for (std::uint64_t i = 0; i < m; ++i) {
    // The weight moves from the slice's end towards its start: with m = 960, i = 240 takes a
    // quarter of the start sample and three quarters of the end sample. When m is 0 the loop is
    // skipped, so nothing divides by 0.
    const float w = static_cast<float>(static_cast<double>(i) / static_cast<double>(m));
    tail[static_cast<std::size_t>(i)] = w * at(i) + (1.0f - w) * at(tail_start + i);
  }
  tail_count = m;
}

float BeatRepeat::at(std::uint64_t p) const noexcept {
  // The blended end takes precedence over the kept samples, which are left unmodified.
  if (tail_count != 0 && p >= tail_start) return tail[static_cast<std::size_t>(p - tail_start)];
  return p < kept_count ? kept[static_cast<std::size_t>(p)] : 0.0f;
}

void BeatRepeat::process(std::span<float> block, float g) noexcept {
  if (slice == 0) return;
  for (float& sample : block) {
    sample = sample * (1.0f - g) + at(position) * g;
    if (++position >= slice) position = 0;
  }
}

// ---- Halftime ----

Halftime Halftime::build(const presets::Halftime& params, Arena& arena) noexcept {
  Halftime halftime;
  halftime.buffer = arena.take(kBufferSamples);
  // Staying below 1 means the read always falls behind real time, and staying above 0 means it
  // never stands still.
  halftime.speed = std::clamp(params.speed, 0.1f, 0.9f);
  halftime.grid_sync = params.grid_sync;
  return halftime;
}

void Halftime::prepare(const StartContext& start) noexcept {
  captured = start.history.read_back(std::min<std::uint64_t>(kBufferSamples, buffer.size()), buffer);
  read_position = 0.0;
  previous_read_position = 0.0;
  region_position = 0;
  crossfade = 0;
  division = start.division_samples;
}

void Halftime::process(std::span<float> block, float g) noexcept {
  if (captured == 0) return;
  // Samples advanced per output frame: at speed 0.5 this is 1, half of the frame's two samples.
  const double step = 2.0 * speed;
  constexpr float kCrossfade = 512.0f;
  for (std::size_t i = 0; i + 1 < block.size(); i += 2) {
    // With grid sync, each division of output skips the read ahead by what slow playback left
    // behind. For D = 48000 at speed 0.5 the read has moved 24000 samples, and the jump adds the
    // other 24000.
    if (grid_sync && division > 0 && region_position >= division) {
      previous_read_position = read_position;
      read_position += (1.0 - speed) * static_cast<double>(division);
      // Counted down by 2 per frame, so the fade lasts 256 frames. The value must be even, or the
      // countdown would miss 0 and wrap.
      crossfade = 512;
      region_position = 0;
    }
    auto [left, right] = read_interpolated(buffer, captured, read_position);
    if (crossfade != 0) {
      // The old position keeps advancing at the same speed, so both sides of the fade are moving
      // sound. Its weight starts at 1 and falls, which hides the jump.
      const auto [old_left, old_right] = read_interpolated(buffer, captured, previous_read_position);
      const float x = static_cast<float>(crossfade) / kCrossfade;
      left = left * (1.0f - x) + old_left * x;
      right = right * (1.0f - x) + old_right * x;
      previous_read_position += step;
      crossfade -= 2;
    }
    block[i] = block[i] * (1.0f - g) + left * g;
    block[i + 1] = block[i + 1] * (1.0f - g) + right * g;
    read_position += step;
    region_position = core::saturating_add<std::uint64_t>(region_position, 2);
  }
}

// ---- TapeStop ----

TapeStop TapeStop::build(Arena& arena) noexcept {
  TapeStop stop;
  stop.buffer = arena.take(kBufferSamples);
  return stop;
}

void TapeStop::prepare(const StartContext& start) noexcept {
  // Without a division the slowdown lasts `sample_rate` samples, which is half a second of stereo.
  duration = start.division_samples != 0 ? start.division_samples : start.sample_rate;
  captured = start.history.read_back(std::min<std::uint64_t>(kBufferSamples, buffer.size()), buffer);
  elapsed = 0;
  read_position = 0.0;
}

void TapeStop::process(std::span<float> block, float g) noexcept {
  for (std::size_t i = 0; i + 1 < block.size(); i += 2) {
    const double t = static_cast<double>(elapsed) / static_cast<double>(duration);
    // The speed falls exponentially from 1 to about 0.1 at half the duration and 0.01 at its end,
    // where the cap on t holds it.
    const double speed = std::exp(-kSlowDown * std::min(t, 1.0));
    const auto [left, right] = read_interpolated(buffer, captured, read_position);
    block[i] = block[i] * (1.0f - g) + left * g;
    block[i + 1] = block[i + 1] * (1.0f - g) + right * g;
    // Two samples make a frame, so a speed of 1 advances exactly one frame.
    read_position += 2.0 * speed;
    elapsed = core::saturating_add<std::uint64_t>(elapsed, 2);
  }
}

}  // namespace perform_fx::effects
