/*
 * Computes one gain per frame from a stage and a position within it. step() reads the gain before
 * it advances, and moves to the next stage when the current one has run its length. release() and
 * fade() store the present gain in stage_level, which then scales the falling curve. Done is
 * final: no method here leaves it.
 */
#include "perform_fx/envelope.hpp"

#include <cmath>
#include <numbers>

#include "core/saturating.hpp"

namespace perform_fx {
namespace {

float raised(std::uint32_t t, std::uint32_t length) noexcept {
  return static_cast<float>((1.0 - std::cos(std::numbers::pi * t / length)) / 2.0);
}

float falling(std::uint32_t t, std::uint32_t length) noexcept {
  return static_cast<float>((1.0 + std::cos(std::numbers::pi * t / length)) / 2.0);
}

}  // namespace

float Envelope::current_gain() const noexcept {
  const std::uint32_t t = stage_position;
  switch (stage) {
    case EnvelopeStage::Attack: return attack_frames == 0 ? 1.0f : raised(t, attack_frames);
    case EnvelopeStage::Hold: return 1.0f;
    case EnvelopeStage::Release: return release_frames == 0 ? 0.0f : stage_level * falling(t, release_frames);
    case EnvelopeStage::Fade:
      return fade_frames == 0 ? 0.0f : (1.0f - static_cast<float>(t) / static_cast<float>(fade_frames)) * stage_level;
    case EnvelopeStage::Done: return 0.0f;
  }
  return 0.0f;
}

float Envelope::step() noexcept {
  const float gain = current_gain();
  // The length of the stage, when it has one; a stage of length 0 ends at once.
  auto advance = [this](std::uint32_t length, EnvelopeStage next) {
    // Positions 0 to length − 1 are played: an attack of 4 frames gives 0, 0.146, 0.5 and 0.854,
    // then Hold supplies the 1.
    if (length == 0 || stage_position + 1 >= length) {
      stage = next;
      stage_position = 0;
    } else {
      ++stage_position;
    }
  };
  switch (stage) {
    case EnvelopeStage::Attack: advance(attack_frames, EnvelopeStage::Hold); break;
    case EnvelopeStage::Hold: break;
    case EnvelopeStage::Release: advance(release_frames, EnvelopeStage::Done); break;
    case EnvelopeStage::Fade: advance(fade_frames, EnvelopeStage::Done); break;
    case EnvelopeStage::Done: break;
  }
  return gain;
}

void Envelope::release() noexcept {
  if (done()) return;
  // Read before the stage changes, since current_gain() depends on the old stage and position.
  // Releasing again restarts the curve from the lower level.
  stage_level = current_gain();
  stage = EnvelopeStage::Release;
  stage_position = 0;
}

void Envelope::fade(std::uint32_t frames) noexcept {
  if (done()) return;
  stage_level = current_gain();
  fade_frames = frames;
  stage = EnvelopeStage::Fade;
  stage_position = 0;
}

std::uint32_t envelope_frames(std::uint32_t ms, std::uint32_t sample_rate) noexcept {
  // 250 ms at 48000 Hz gives 12000 frames.
  return core::saturating_cast<std::uint32_t>(static_cast<double>(ms) / 1000.0 * sample_rate);
}

}  // namespace perform_fx
