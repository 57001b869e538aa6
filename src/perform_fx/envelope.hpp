#pragma once
// The gain course of one running performance effect: a raised-cosine
// attack, a hold until the effect is released, then a raised-cosine release
// (a Release command) or a linear fade (KillAll, non-finite output), after
// which the effect is done. Times are in frames. Render thread, no
// allocation.

#include <cstdint>

namespace perform_fx {

enum class EnvelopeStage : std::uint8_t { Attack = 0, Hold = 1, Release = 2, Fade = 3, Done = 4 };

struct Envelope {
  std::uint32_t attack_frames = 0;
  std::uint32_t release_frames = 0;
  std::uint32_t stage_position = 0;
  float stage_level = 1.0f;  // the gain where a Release or Fade stage starts
  std::uint32_t fade_frames = 0;
  EnvelopeStage stage = EnvelopeStage::Attack;

  // The gain at the current position, without advancing.
  float current_gain() const noexcept;
  // The gain of this frame; then moves one frame on.
  float step() noexcept;

  // Starts the release stage from the current gain (not once done).
  void release() noexcept;
  // Starts a linear fade over `frames` from the current gain (not once done).
  void fade(std::uint32_t frames) noexcept;

  bool done() const noexcept { return stage == EnvelopeStage::Done; }
};

// ms ÷ 1000 × rate in double, clamped to 0 … 2^32 − 1 and truncated.
std::uint32_t envelope_frames(std::uint32_t ms, std::uint32_t sample_rate) noexcept;

}  // namespace perform_fx
