#pragma once
// DuckSource: a sidechain compressor keyed by another pad's meter. Every K
// interleaved samples (K = sample rate / 1000) it moves its gain reduction
// towards a target derived from the key pad's level, with attack and release
// time constants, and writes the reduction back to the pad's `duck_reduction`
// cell for display. A duck source above 9 bypasses the stage (reduction 0)
// before any meter is read. Audio render thread.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <utility>

#include "audio/effects/params.hpp"
#include "audio/reference/stage.hpp"
#include "audio/metering/shared_meters.hpp"

namespace reference_chain {

// The per-update smoothing coefficient for a time constant of `seconds`,
// at `updates_per_second` reduction updates.
inline float duck_coefficient(float updates_per_second, float seconds) noexcept {
  const float steps = updates_per_second * seconds;
  return steps > 0.0f ? 1.0f - std::exp(-1.0f / steps) : 1.0f;
}

// The update interval K in samples: sample rate / 1000, at least 2 else 1.
constexpr std::uint32_t duck_interval(std::uint32_t sample_rate) noexcept {
  const std::uint32_t k = sample_rate / 1000;
  return k < 2 ? 1 : k;
}

template <typename Inner>
class DuckSource {
 public:
  DuckSource(Inner inner, SharedCells cells, metering::SharedMeters meters)
      : inner_(std::move(inner)),
        cells_(std::move(cells)),
        meters_(std::move(meters)),
        interval_(duck_interval(inner_.sample_rate())),
        // Single precision, as the coefficients are specified for it.
        updates_per_second_(static_cast<float>(inner_.sample_rate()) /
                            static_cast<float>(interval_)),
        attack_time_(load_cell(cells_->duck_attack)),
        release_time_(load_cell(cells_->duck_release)),
        attack_coefficient_(duck_coefficient(updates_per_second_, attack_time_)),
        release_coefficient_(duck_coefficient(updates_per_second_, release_time_)) {}

  bool pull(float& sample) noexcept {
    if (!inner_.pull(sample)) return false;
    const std::uint32_t source = load_cell(cells_->duck_source);
    if (source >= metering::kMeterCount) {
      reduction_ = 0.0f;
      return true;
    }
    // Counts interleaved samples: a stereo chain updates every K/2 frames.
    if (++counter_ >= interval_) {
      counter_ = 0;
      update_reduction(source);
    }
    sample *= 1.0f - reduction_;
    return true;
  }
  std::uint16_t channels() const noexcept { return inner_.channels(); }
  std::uint32_t sample_rate() const noexcept { return inner_.sample_rate(); }
  std::optional<std::size_t> span_length() const noexcept { return inner_.span_length(); }

  float reduction() const noexcept { return reduction_; }
  float attack_coefficient() const noexcept { return attack_coefficient_; }
  float release_coefficient() const noexcept { return release_coefficient_; }

  Inner& inner() noexcept { return inner_; }
  const Inner& inner() const noexcept { return inner_; }

 private:
  static constexpr float kTimeStep = 0.0001f;  // seconds

  void update_reduction(std::uint32_t source) noexcept {
    refresh_coefficients();
    const float key = meters_.level(source);
    const float threshold = load_cell(cells_->duck_threshold);
    const float amount = load_cell(cells_->duck_amount);
    const float level = std::min(key * amount, 1.0f);
    const float excess = std::max(level - threshold, 0.0f) / (1.0f - threshold + 0.001f);
    const float target = std::min(excess, 1.0f) * (1.0f - 1.0f / load_cell(cells_->duck_ratio));
    const float coefficient = reduction_ < target ? attack_coefficient_ : release_coefficient_;
    reduction_ = std::clamp(reduction_ + coefficient * (target - reduction_), 0.0f, 1.0f);
    cells_->duck_reduction.store(reduction_, std::memory_order_relaxed);
  }

  void refresh_coefficients() noexcept {
    const float attack = load_cell(cells_->duck_attack);
    if (std::fabs(attack - attack_time_) > kTimeStep) {
      attack_time_ = attack;
      attack_coefficient_ = duck_coefficient(updates_per_second_, attack);
    }
    const float release = load_cell(cells_->duck_release);
    if (std::fabs(release - release_time_) > kTimeStep) {
      release_time_ = release;
      release_coefficient_ = duck_coefficient(updates_per_second_, release);
    }
  }

  Inner inner_;
  SharedCells cells_;
  metering::SharedMeters meters_;
  std::uint32_t interval_;
  float updates_per_second_;
  float attack_time_;
  float release_time_;
  float attack_coefficient_;
  float release_coefficient_;
  std::uint32_t counter_ = 0;
  float reduction_ = 0.0f;
};

}  // namespace reference_chain
