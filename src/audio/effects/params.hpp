#pragma once
// EffectParams: the sixteen settings of one pad's effect chain, held in one
// shared block of atomic cells. The output player owns ten of them (one per
// pad) and hands a share to every chain it builds for that pad, so a setting
// changed while the pad sounds is heard at the chain's next sample: there is
// no message, no queue and no rebuild.
//
// Threads: the setters and `cleanup_duck_reduction` run on the main thread;
// the chain's stages read the cells on the audio render thread, and the
// ducking stage writes `duck_reduction` there. Every access is one relaxed
// load or store; no two cells are updated together.
//
// Copying an EffectParams makes a new share of the same cells; the
// default constructor makes a fresh block holding the defaults of
// param_ranges.hpp.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "audio/effects/fade.hpp"
#include "audio/effects/param_ranges.hpp"
#include "audio/effects/sample_buffers.hpp"
#include "audio/engine/source.hpp"
#include "audio/metering/shared_meters.hpp"
#include "audio/player/arc_samples_buffer.hpp"

namespace audio::effects {

static_assert(std::atomic<float>::is_always_lock_free);
static_assert(std::atomic<std::uint32_t>::is_always_lock_free);
static_assert(std::atomic<bool>::is_always_lock_free);

// The block of cells itself. Stages read it directly; everyone else goes
// through EffectParams, whose setters clamp.
struct EffectCells {
  std::atomic<float> gain{kGainRange.default_value};
  std::atomic<float> sat{kSatRange.default_value};
  std::atomic<float> pan{kPanRange.default_value};
  std::atomic<float> width{kWidthRange.default_value};
  std::atomic<float> pitch{kPitchRange.default_value};
  std::atomic<float> hpf{kHpfRange.default_value};
  std::atomic<float> lpf{kLpfRange.default_value};
  std::atomic<float> reverb{kReverbRange.default_value};
  std::atomic<std::uint32_t> duck_source{kNoDuckSource};  // pad 0..9, or kNoDuckSource
  std::atomic<float> duck_amount{kDuckAmountRange.default_value};
  std::atomic<float> duck_ratio{kDuckRatioRange.default_value};
  std::atomic<float> duck_threshold{kDuckThresholdRange.default_value};
  std::atomic<float> duck_attack{kDuckAttackRange.default_value};
  std::atomic<float> duck_release{kDuckReleaseRange.default_value};
  // Written by the pad's ducking stage: current gain reduction, 0 = none.
  std::atomic<float> duck_reduction{0.0f};
  std::atomic<bool> muted{kMutedDefault};
};

using SharedCells = std::shared_ptr<EffectCells>;

// What a pad voice plays: the type-erased top of its effect chain.
using PadChain = std::unique_ptr<engine::Source>;

class EffectParams {
 public:
  // A fresh block of cells with every default.
  EffectParams();

  // Setters: each clamps to its range (param_ranges.hpp) and stores once.
  void set_gain(float value) noexcept;
  void set_sat(float value) noexcept;
  void set_pan(float value) noexcept;
  void set_width(float value) noexcept;
  void set_pitch(float value) noexcept;
  void set_hpf(float value) noexcept;
  void set_lpf(float value) noexcept;
  void set_reverb(float value) noexcept;
  void set_duck_amount(float value) noexcept;
  void set_duck_ratio(float value) noexcept;
  void set_duck_threshold(float value) noexcept;
  void set_duck_attack(float value) noexcept;
  void set_duck_release(float value) noexcept;
  void set_muted(bool muted) noexcept;
  // Stores the pad index when present and below 10 (a pad may name itself);
  // anything else stores "none".
  void set_duck_source(std::optional<std::size_t> pad) noexcept;
  // The main thread's writes of the stage's output: stop_pad clears it.
  void set_duck_reduction(float value) noexcept;

  float gain() const noexcept { return load(cells_->gain); }
  float sat() const noexcept { return load(cells_->sat); }
  float pan() const noexcept { return load(cells_->pan); }
  float width() const noexcept { return load(cells_->width); }
  float pitch() const noexcept { return load(cells_->pitch); }
  float hpf() const noexcept { return load(cells_->hpf); }
  float lpf() const noexcept { return load(cells_->lpf); }
  float reverb() const noexcept { return load(cells_->reverb); }
  float duck_amount() const noexcept { return load(cells_->duck_amount); }
  float duck_ratio() const noexcept { return load(cells_->duck_ratio); }
  float duck_threshold() const noexcept { return load(cells_->duck_threshold); }
  float duck_attack() const noexcept { return load(cells_->duck_attack); }
  float duck_release() const noexcept { return load(cells_->duck_release); }
  float duck_reduction() const noexcept { return load(cells_->duck_reduction); }
  bool muted() const noexcept { return cells_->muted.load(std::memory_order_relaxed); }
  std::optional<std::size_t> duck_source() const noexcept;

  // One pad's share of the per-tick cleanup of the displayed reduction:
  // a pad that is not sounding reads 0; a sounding pad whose own meter is
  // below 0.05 lets its reduction decay by 0.92 per call, to exactly 0 once
  // it would drop below 0.01; a louder pad keeps its value. The ducking stage
  // overwrites the cell at its next update whatever is stored here.
  void cleanup_duck_reduction(bool sounding, float own_meter_level) noexcept;

  // The shared block, for the chain's stages.
  const SharedCells& cells() const noexcept { return cells_; }

  // Wraps `buffer` in the pad's twelve effect stages and returns the top of
  // the chain, taking ownership of every argument. `params` and `meters`
  // are shares of the pad's cells and of all ten meters, `pad_meter` a share
  // of this pad's own meter cell, `stop` the voice's flag that starts the
  // fade-out. Main thread: allocates every state the chain needs, so that
  // pulling it allocates nothing. Cannot fail.
  static PadChain build_effect_chain(EffectParams params, SamplesBuffer buffer,
                                     metering::SharedMeters meters,
                                     metering::MeterCell pad_meter, StopFlag stop);
  static PadChain build_effect_chain(EffectParams params, player::ArcSamplesBuffer buffer,
                                     metering::SharedMeters meters,
                                     metering::MeterCell pad_meter, StopFlag stop);
  static PadChain build_effect_chain(EffectParams params, Repeating<SamplesBuffer> buffer,
                                     metering::SharedMeters meters,
                                     metering::MeterCell pad_meter, StopFlag stop);
  static PadChain build_effect_chain(EffectParams params,
                                     Repeating<player::ArcSamplesBuffer> buffer,
                                     metering::SharedMeters meters,
                                     metering::MeterCell pad_meter, StopFlag stop);

 private:
  static float load(const std::atomic<float>& cell) noexcept {
    return cell.load(std::memory_order_relaxed);
  }

  SharedCells cells_;
};

}  // namespace audio::effects
