/*
 * Turns trigger, release and kill commands into effects that rewrite the audio block in place. A
 * trigger starts at once or waits in pending_ until the clock reaches its frame; both ways end in
 * handle_trigger, which fills a slot. order_ lists the slots in running order, and the other
 * methods reach effects through it, so effects and their buffers stay put while only indices move.
 * Each effect works on the output of the one before it and leaves the list once its envelope is
 * done.
 */
#include "perform_fx/bus.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/saturating.hpp"
#include "perform_fx/presets.hpp"

namespace perform_fx {
namespace {

constexpr std::string_view kCustomPrefix = "custom_";
// 8 ms, or 384 frames at 48 kHz: a short ramp instead of a cut, which would click.
constexpr double kKillFadeSeconds = 0.008;
// At or below this gain an effect's processing is skipped, though its envelope keeps stepping.
constexpr float kSkipLevel = 0.001f;

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};

}  // namespace

std::string_view resolve_preset_id(std::string_view id) noexcept {
  if (!id.starts_with(kCustomPrefix)) return id;
  const std::string_view rest = id.substr(kCustomPrefix.size());
  // Cuts at the last underscore, since base ids may contain underscores themselves. An id without
  // a number loses its last word instead: "custom_lofi_repeat" gives "lofi". The result points
  // into the argument's text and must not outlive it.
  const std::size_t cut = rest.rfind('_');
  return cut == std::string_view::npos ? rest : rest.substr(0, cut);
}

PerformFxBus::PerformFxBus(std::uint32_t sample_rate, FxCommandReceiver commands, FxReportSender reports)
    : commands_(std::move(commands)),
      reports_(std::move(reports)),
      sample_rate_(sample_rate),
      history_(static_cast<std::size_t>(20) * sample_rate) {
  // Needs the history's final capacity, so it runs after the initialisers. Arenas get their full
  // size here because handle_trigger runs on the render thread and must not allocate.
  const std::size_t slot_size = effects::slot_samples(sample_rate, history_.capacity());
  for (Slot& slot : slots_) slot.arena.assign(slot_size, 0.0f);
}

// The order matters. Commands come before due triggers, so a delay of 0 still starts in this
// block. The block is recorded before the effects overwrite it, but after new effects are
// prepared, so their preparation sees history ending just before this block. The clock moves last,
// so delays count from the block's first frame.
void PerformFxBus::process(std::span<float> block) noexcept {
  take_commands();
  start_due_triggers();
  history_.append(block);
  run_effects(block);

  const std::uint64_t frames = block.size() / 2;
  clock_ = core::saturating_add<std::uint64_t>(clock_, frames);
  status_counter_ = static_cast<std::uint32_t>(std::min<std::uint64_t>(
      core::saturating_add<std::uint64_t>(status_counter_, frames), UINT32_MAX));
  // At 48 kHz the limit is 4,800 frames. With 256-frame blocks the 19th block reaches 4,864 and
  // sends a status; the extra 64 frames are dropped by the reset.
  if (status_counter_ >= sample_rate_ / 10) {
    status_counter_ = 0;
    offer_status();
  }
}

void PerformFxBus::take_commands() noexcept {
  for (;;) {
    auto command = commands_.try_recv();
    if (!command) return;  // empty, or the sender is gone: effects run out as they are
    std::visit([this](const auto& c) { apply(c); }, *command);
  }
}

void PerformFxBus::apply(const FxTrigger& trigger) noexcept {
  if (!trigger.start_delay) {
    handle_trigger(trigger.preset_id, trigger.attack_ms, trigger.release_ms, trigger.division_samples,
                   trigger.capture_samples);
    return;
  }
  // A new delayed trigger replaces a waiting one with the same id. Doing this before the full
  // check lets a replacement succeed in a full list. Walking down from the end works with
  // remove_pending, because the entry moved into the gap has already been looked at.
  for (std::size_t i = pending_count_; i-- > 0;) {
    if (pending_[i].preset_id == trigger.preset_id) remove_pending(i);
  }
  if (pending_count_ == kMaxPending) {
    dropped_triggers_ = core::saturating_add<std::uint64_t>(dropped_triggers_, 1);
    report(FxIncident::Kind::PendingListFull, trigger.preset_id);
    return;
  }
  pending_[pending_count_++] = PendingTrigger{
      .preset_id = trigger.preset_id,
      .start_frame = core::saturating_add<std::uint64_t>(clock_, *trigger.start_delay),
      .attack_ms = trigger.attack_ms,
      .release_ms = trigger.release_ms,
      .division_samples = trigger.division_samples,
      .capture_samples = trigger.capture_samples,
  };
}

void PerformFxBus::apply(const FxRelease& release) noexcept {
  for (std::size_t i = 0; i < running_count_; ++i) {
    ActiveEffect& effect = effect_at(i);
    // handle_trigger keeps running ids unique, so the first match is enough. An effect already
    // released or killed keeps its state.
    if (effect.preset_id == release.preset_id && effect.release_state == ReleaseState::Running) {
      effect.release_state = ReleaseState::Released;
      effect.envelope.release();
      break;
    }
  }
  // A release that arrives before its quantized start also cancels the
  // start: otherwise a held effect let go early would play on with no key
  // left to end it.
  for (std::size_t i = pending_count_; i-- > 0;) {
    if (pending_[i].preset_id == release.preset_id) remove_pending(i);
  }
}

// Running effects fade out and stay listed until their envelopes finish, while waiting triggers
// are dropped at once.
void PerformFxBus::apply(const FxKillAll&) noexcept {
  const auto fade = static_cast<std::uint32_t>(
      std::min<std::uint64_t>(effects::frames_of(kKillFadeSeconds, sample_rate_), UINT32_MAX));
  for (std::size_t i = 0; i < running_count_; ++i) {
    ActiveEffect& effect = effect_at(i);
    effect.release_state = ReleaseState::Killed;
    effect.envelope.fade(fade);
  }
  pending_count_ = 0;
}

// Fills the gap with the last entry, which is quick but does not keep the order. Needs i below
// pending_count_.
void PerformFxBus::remove_pending(std::size_t i) noexcept {
  pending_[i] = pending_[pending_count_ - 1];
  --pending_count_;
}

void PerformFxBus::start_due_triggers() noexcept {
  std::size_t i = 0;
  while (i < pending_count_) {
    // Starts fall on block boundaries: with 256-frame blocks, a start frame of 1,000 is taken when
    // the clock reads 1,024.
    if (pending_[i].start_frame <= clock_) {
      // Copied first, because remove_pending overwrites this entry.
      const PendingTrigger due = pending_[i];
      remove_pending(i);  // the last one takes its place and is looked at next
      handle_trigger(due.preset_id, due.attack_ms, due.release_ms, due.division_samples, due.capture_samples);
    } else {
      ++i;
    }
  }
}

void PerformFxBus::handle_trigger(PresetId preset_id, std::uint32_t attack_ms, std::uint32_t release_ms,
                                  std::uint64_t division_samples, std::uint64_t capture_samples) noexcept {
  // Where it goes: in place of the same id, into a free slot, or in place of
  // the earliest started.
  std::size_t place = running_count_;
  for (std::size_t i = 0; i < running_count_; ++i) {
    if (effect_at(i).preset_id == preset_id) {
      place = i;
      break;
    }
  }
  if (place == running_count_) {
    if (running_count_ < kMaxEffects) {
      std::array<bool, kMaxEffects> used{};
      for (std::size_t i = 0; i < running_count_; ++i) used[order_[i]] = true;
      // Slots free up in any order, so the lowest unused one is searched for. If only slot 1 is
      // running, order_ becomes 1, 0. One must be free while running_count_ is below kMaxEffects.
      order_[running_count_] = static_cast<std::size_t>(std::ranges::find(used, false) - used.begin());
      ++running_count_;
    } else {
      place = 0;
      for (std::size_t i = 1; i < running_count_; ++i) {
        if (effect_at(i).start_frame < effect_at(place).start_frame) place = i;
      }
    }
  }

  Slot& slot = slots_[order_[place]];
  effects::Arena arena(slot.arena);
  const presets::FxPreset* preset = presets::preset_by_id(resolve_preset_id(preset_id.view()));
  ActiveEffect& effect = slot.effect;
  // Keeps the id as sent, not the resolved preset's, so a later release for "custom_lofi_repeat_2"
  // finds this effect.
  effect.preset_id = preset_id;
  effect.kind = effects::build_kind(preset, arena, sample_rate_, history_.capacity());
  effects::prepare_kind(effect.kind, effects::StartContext{.history = history_,
                                                           .sample_rate = sample_rate_,
                                                           .division_samples = division_samples,
                                                           .capture_samples = capture_samples});
  effect.envelope = Envelope{.attack_frames = envelope_frames(attack_ms, sample_rate_),
                             .release_frames = envelope_frames(release_ms, sample_rate_)};
  effect.start_frame = clock_;
  effect.level = 0.0f;
  effect.release_state = ReleaseState::Running;
}

void PerformFxBus::run_effects(std::span<float> block) noexcept {
  const std::size_t frames = block.size() / 2;
  for (std::size_t i = 0; i < running_count_; ++i) {
    ActiveEffect& effect = effect_at(i);
    if (block.size() > 1) {
      float gain = effect.level;
      // The envelope advances once per frame, but only its last value is used, as one gain for the
      // whole block.
      for (std::size_t f = 0; f < frames; ++f) gain = effect.envelope.step();
      effect.level = gain;
    }
    if (effect.level <= kSkipLevel) continue;
    effects::process_kind(effect.kind, block, effect.level);

    bool non_finite = false;
    // Checked after each effect, so that a NaN or infinity reaches neither the next effect nor the
    // output.
    for (float& sample : block) {
      if (!std::isfinite(sample)) {
        sample = 0.0f;
        non_finite = true;
      }
    }
    if (non_finite) {
      effect.envelope.fade(0);  // done at its next envelope step
      report(FxIncident::Kind::NonFiniteOutput, effect.preset_id);
    }
  }
  remove_done();
}

// Closes the gaps in order_ while keeping the running order. It runs after the loop over the
// effects, which would skip one if the list shrank under it.
void PerformFxBus::remove_done() noexcept {
  std::size_t kept = 0;
  for (std::size_t i = 0; i < running_count_; ++i) {
    if (!slots_[order_[i]].effect.envelope.done()) order_[kept++] = order_[i];
  }
  running_count_ = kept;
}

// Only the first active_count and pending_count records are current; those after them may be left
// from an earlier status.
void PerformFxBus::offer_status() noexcept {
  status_.clock = clock_;
  status_.active_count = static_cast<std::uint8_t>(running_count_);
  for (std::size_t i = 0; i < running_count_; ++i) {
    const ActiveEffect& effect = effect_at(i);
    status_.active[i] = ActiveFxRecord{effect.preset_id, effect.level, static_cast<std::uint8_t>(effect.release_state)};
  }
  status_.pending_count = static_cast<std::uint8_t>(pending_count_);
  for (std::size_t i = 0; i < pending_count_; ++i) {
    status_.pending[i] = PendingFxRecord{pending_[i].preset_id, core::saturating_sub(pending_[i].start_frame, clock_)};
  }
  // A full channel (the main thread is behind) or a closed one drops it.
  (void)reports_.statuses.try_send(status_);
}

void PerformFxBus::report(FxIncident::Kind kind, const PresetId& id) noexcept {
  FxIncident incident{.kind = kind, .preset_id = id};
  (void)reports_.incidents.try_send(incident);
}

// i counts in running order, not by slot, and must be below running_count_.
PerformFxBus::EffectView PerformFxBus::running(std::size_t i) const noexcept {
  const ActiveEffect& effect = effect_at(i);
  return EffectView{.preset_id = effect.preset_id.view(),
                    .level = effect.level,
                    .stage = effect.envelope.stage,
                    .release_state = effect.release_state,
                    .start_frame = effect.start_frame,
                    .kind_index = effect.kind.index()};
}

}  // namespace perform_fx
