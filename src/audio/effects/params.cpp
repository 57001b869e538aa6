/*
 * Writes a pad's settings into shared atomic cells, limiting the float settings to their table
 * ranges on the way in, so that readers need no range checks of their own. The displayed duck
 * reduction is the exception: it is stored as given, and a separate cleanup step lets it fade or
 * clears it. The duck source travels as a plain integer, with one reserved value for none.
 */
#include "audio/effects/params.hpp"

namespace audio::effects {
namespace {

// A sounding pad quieter than this lets its displayed reduction decay.
constexpr float kQuietMeterLevel = 0.05f;
constexpr float kReductionDecay = 0.92f;
constexpr float kReductionFloor = 0.01f;

// Relaxed order makes each cell whole but sets no order between cells: a reader may see a new
// ratio beside an old threshold.
void store(std::atomic<float>& cell, float value) noexcept {
  cell.store(value, std::memory_order_relaxed);
}

}  // namespace

EffectParams::EffectParams() : cells_(std::make_shared<EffectCells>()) {}

void EffectParams::set_gain(float value) noexcept {
  store(cells_->gain, clamp_to_range(value, kGainRange));
}
void EffectParams::set_sat(float value) noexcept {
  store(cells_->sat, clamp_to_range(value, kSatRange));
}
void EffectParams::set_pan(float value) noexcept {
  store(cells_->pan, clamp_to_range(value, kPanRange));
}
void EffectParams::set_width(float value) noexcept {
  store(cells_->width, clamp_to_range(value, kWidthRange));
}
void EffectParams::set_pitch(float value) noexcept {
  store(cells_->pitch, clamp_to_range(value, kPitchRange));
}
void EffectParams::set_hpf(float value) noexcept {
  store(cells_->hpf, clamp_to_range(value, kHpfRange));
}
void EffectParams::set_lpf(float value) noexcept {
  store(cells_->lpf, clamp_to_range(value, kLpfRange));
}
void EffectParams::set_reverb(float value) noexcept {
  store(cells_->reverb, clamp_to_range(value, kReverbRange));
}
void EffectParams::set_duck_amount(float value) noexcept {
  store(cells_->duck_amount, clamp_to_range(value, kDuckAmountRange));
}
void EffectParams::set_duck_ratio(float value) noexcept {
  store(cells_->duck_ratio, clamp_to_range(value, kDuckRatioRange));
}
void EffectParams::set_duck_threshold(float value) noexcept {
  store(cells_->duck_threshold, clamp_to_range(value, kDuckThresholdRange));
}
void EffectParams::set_duck_attack(float value) noexcept {
  store(cells_->duck_attack, clamp_to_range(value, kDuckAttackRange));
}
void EffectParams::set_duck_release(float value) noexcept {
  store(cells_->duck_release, clamp_to_range(value, kDuckReleaseRange));
}
void EffectParams::set_muted(bool muted) noexcept {
  cells_->muted.store(muted, std::memory_order_relaxed);
}

// An empty or out-of-range pad turns ducking off instead of keeping the old source: 9 is stored as
// 9, while 10 becomes 255.
void EffectParams::set_duck_source(std::optional<std::size_t> pad) noexcept {
  const std::uint32_t stored =
      pad && *pad < kPadCount ? static_cast<std::uint32_t>(*pad) : kNoDuckSource;
  cells_->duck_source.store(stored, std::memory_order_relaxed);
}

void EffectParams::set_duck_reduction(float value) noexcept {
  store(cells_->duck_reduction, value);
}

std::optional<std::size_t> EffectParams::duck_source() const noexcept {
  const std::uint32_t stored = cells_->duck_source.load(std::memory_order_relaxed);
  if (stored >= kPadCount) return std::nullopt;
  return stored;
}

// The decay is per call, not per second, so its speed follows how often this runs. From 1.0, the
// 56th quiet call falls below 0.01 and stores exactly 0.
void EffectParams::cleanup_duck_reduction(bool sounding, float own_meter_level) noexcept {
  if (!sounding) {
    store(cells_->duck_reduction, 0.0f);
    return;
  }
  // Written as a negation so that a NaN level also returns here and leaves the reduction as it
  // was.
  if (!(own_meter_level < kQuietMeterLevel)) return;
  const float decayed = duck_reduction() * kReductionDecay;
  store(cells_->duck_reduction, decayed < kReductionFloor ? 0.0f : decayed);
}

}  // namespace audio::effects
