#pragma once
// PerformFxBus: the performance-effects engine on the master bus. For each
// block of the mix (interleaved stereo, at most 512 samples) it takes the
// commands the main thread sent, starts the quantized triggers that have
// come due, records the dry block into the history, runs the running
// effects over the block in order (each shaped by its envelope) and, every
// tenth of a second of frames, offers a status.
//
// Everything the block cycle touches is made on the main thread when the
// bus is built, sized by the rate and zeroed: the history ring, two effect
// slots whose arenas hold every kind's buffers, the pending triggers, the
// status record. On the render thread the bus neither allocates, frees,
// locks nor logs: faults travel to the main thread as FxIncidents.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "perform_fx/command.hpp"
#include "perform_fx/effects/kinds.hpp"
#include "perform_fx/envelope.hpp"
#include "perform_fx/history.hpp"

namespace perform_fx {

enum class ReleaseState : std::uint8_t { Running = 0, Released = 1, Killed = 2 };

// The built-in preset that an id sounds like: a "custom_" id names its base
// preset with a "_number" suffix (custom_lofi_repeat_2 → lofi_repeat;
// "custom_" alone → ""). Other ids stand for themselves.
std::string_view resolve_preset_id(std::string_view id) noexcept;

class PerformFxBus {
 public:
  static constexpr std::size_t kMaxBlockSamples = 512;
  static constexpr std::size_t kMaxEffects = kMaxRunningEffects;
  static constexpr std::size_t kMaxPending = kMaxPendingTriggers;

  // Main thread: sizes and zeroes everything for `sample_rate`.
  PerformFxBus(std::uint32_t sample_rate, FxCommandReceiver commands, FxReportSender reports);

  // Render thread: one block cycle over `block` (interleaved stereo, any
  // length up to kMaxBlockSamples; an odd last sample is only recorded).
  void process(std::span<float> block) noexcept;

  // Builds and starts an effect now (a running effect of the same id is
  // replaced in place; a third replaces the earliest started).
  void handle_trigger(PresetId preset_id, std::uint32_t attack_ms, std::uint32_t release_ms,
                      std::uint64_t division_samples, std::uint64_t capture_samples) noexcept;

  // ---- What tests and tools look at ----
  struct EffectView {
    std::string_view preset_id;
    float level = 0.0f;
    EnvelopeStage stage = EnvelopeStage::Attack;
    ReleaseState release_state = ReleaseState::Running;
    std::uint64_t start_frame = 0;
    std::size_t kind_index = 0;  // the KindState alternative
  };
  std::size_t running_count() const noexcept { return running_count_; }
  EffectView running(std::size_t i) const noexcept;
  std::size_t pending_count() const noexcept { return pending_count_; }
  std::uint64_t clock() const noexcept { return clock_; }
  std::uint32_t sample_rate() const noexcept { return sample_rate_; }
  const HistoryBuffer& history() const noexcept { return history_; }
  std::uint64_t dropped_triggers() const noexcept { return dropped_triggers_; }

 private:
  struct ActiveEffect {
    PresetId preset_id;
    effects::KindState kind;
    Envelope envelope;
    std::uint64_t start_frame = 0;
    float level = 0.0f;
    ReleaseState release_state = ReleaseState::Running;
  };
  struct Slot {
    std::vector<float> arena;
    ActiveEffect effect;
  };
  struct PendingTrigger {
    PresetId preset_id;
    std::uint64_t start_frame = 0;
    std::uint32_t attack_ms = 0;
    std::uint32_t release_ms = 0;
    std::uint64_t division_samples = 0;
    std::uint64_t capture_samples = 0;
  };

  void take_commands() noexcept;
  void apply(const FxTrigger& trigger) noexcept;
  void apply(const FxRelease& release) noexcept;
  void apply(const FxKillAll&) noexcept;
  void start_due_triggers() noexcept;
  void run_effects(std::span<float> block) noexcept;
  void remove_done() noexcept;
  void offer_status() noexcept;
  void report(FxIncident::Kind kind, const PresetId& id) noexcept;
  void remove_pending(std::size_t i) noexcept;
  ActiveEffect& effect_at(std::size_t order_index) noexcept { return slots_[order_[order_index]].effect; }
  const ActiveEffect& effect_at(std::size_t order_index) const noexcept { return slots_[order_[order_index]].effect; }

  FxCommandReceiver commands_;
  FxReportSender reports_;
  std::uint32_t sample_rate_;
  HistoryBuffer history_;
  std::array<Slot, kMaxEffects> slots_;
  std::array<std::size_t, kMaxEffects> order_{};  // slot of each running effect, in running order
  std::size_t running_count_ = 0;
  std::array<PendingTrigger, kMaxPending> pending_{};
  std::size_t pending_count_ = 0;
  std::uint64_t clock_ = 0;  // saturates
  std::uint32_t status_counter_ = 0;
  std::uint64_t dropped_triggers_ = 0;
  FxStatusRecord status_{};
};

}  // namespace perform_fx
