#pragma once
// DuckSource: a sidechain compressor keyed by another pad's meter. Every K
// interleaved samples (K = sample rate / 1000) it moves its gain reduction
// towards a target derived from the key pad's level, with attack and release
// time constants, and writes the reduction back to the pad's `duck_reduction`
// cell for display. A duck source above 9 bypasses the stage (reduction 0)
// before any meter is read. Audio render thread: the cells and the key
// level are read once per block, the reduction still moves every K samples.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>
#include <utility>

#include "audio/effects/params.hpp"
#include "audio/effects/stage.hpp"
#include "audio/metering/shared_meters.hpp"

namespace audio::effects {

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
class DuckSource : public ChainStage<DuckSource<Inner>, Inner> {
 public:
  DuckSource(Inner inner, SharedCells cells, metering::SharedMeters meters)
      : ChainStage<DuckSource<Inner>, Inner>(std::move(inner)),
        cells_(std::move(cells)),
        meters_(std::move(meters)),
        interval_(duck_interval(this->inner_.sample_rate())),
        // Single precision, as the coefficients are specified for it.
        updates_per_second_(static_cast<float>(this->inner_.sample_rate()) /
                            static_cast<float>(interval_)),
        attack_time_(load_cell(cells_->duck_attack)),
        release_time_(load_cell(cells_->duck_release)),
        attack_coefficient_(duck_coefficient(updates_per_second_, attack_time_)),
        release_coefficient_(duck_coefficient(updates_per_second_, release_time_)) {}

  std::size_t process(std::span<float> out) noexcept {
    const std::size_t count = this->inner_.process(out);
    if (count == 0) return 0;
    const std::uint32_t source = load_cell(cells_->duck_source);
    if (source >= metering::kMeterCount) {
      reduction_ = 0.0f;
      return count;
    }
    const Settings settings = read_settings(source);
    bool updated = false;
    for (std::size_t done = 0; done < count;) {
      // Counts interleaved samples: a stereo chain updates every K/2 frames.
      const std::size_t to_update = interval_ - counter_;
      const std::size_t run = std::min<std::size_t>(to_update, count - done);
      const float keep = 1.0f - reduction_;
      for (std::size_t i = 0; i + 1 < run; ++i) out[done + i] *= keep;
      counter_ += static_cast<std::uint32_t>(run);
      if (counter_ >= interval_) {
        counter_ = 0;
        update_reduction(settings);
        updated = true;
      }
      // The sample that completes an interval already hears the new value.
      out[done + run - 1] *= 1.0f - reduction_;
      done += run;
    }
    if (updated) cells_->duck_reduction.store(reduction_, std::memory_order_relaxed);
    return count;
  }

  float reduction() const noexcept { return reduction_; }
  float attack_coefficient() const noexcept { return attack_coefficient_; }
  float release_coefficient() const noexcept { return release_coefficient_; }

 private:
  static constexpr float kTimeStep = 0.0001f;  // seconds

  // What a block's updates use: the cells and the key pad's level as they
  // stand at its start.
  struct Settings {
    float key;
    float threshold;
    float amount;
    float ratio;
    float attack;
    float release;
  };

  Settings read_settings(std::uint32_t source) const noexcept {
    return {meters_.level(source),           load_cell(cells_->duck_threshold),
            load_cell(cells_->duck_amount),  load_cell(cells_->duck_ratio),
            load_cell(cells_->duck_attack),  load_cell(cells_->duck_release)};
  }

  void update_reduction(const Settings& s) noexcept {
    refresh_coefficients(s.attack, s.release);
    const float level = std::min(s.key * s.amount, 1.0f);
    const float excess = std::max(level - s.threshold, 0.0f) / (1.0f - s.threshold + 0.001f);
    const float target = std::min(excess, 1.0f) * (1.0f - 1.0f / s.ratio);
    const float coefficient = reduction_ < target ? attack_coefficient_ : release_coefficient_;
    reduction_ = std::clamp(reduction_ + coefficient * (target - reduction_), 0.0f, 1.0f);
  }

  // Recomputed at an update only when a time moved by more than 0.1 ms
  // since the coefficient was last computed.
  void refresh_coefficients(float attack, float release) noexcept {
    if (std::fabs(attack - attack_time_) > kTimeStep) {
      attack_time_ = attack;
      attack_coefficient_ = duck_coefficient(updates_per_second_, attack);
    }
    if (std::fabs(release - release_time_) > kTimeStep) {
      release_time_ = release;
      release_coefficient_ = duck_coefficient(updates_per_second_, release);
    }
  }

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

}  // namespace audio::effects
