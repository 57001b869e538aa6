/*
 * Turns the state of the loops into timing for effect triggers. snapshot() copies the tempo and
 * the master loop's start into plain values, and the other functions work from that copy without
 * touching the loops. default_trigger() joins a preset's own times with the lengths from
 * trigger_lengths(), which assumes 120 beats per minute when the snapshot has no tempo.
 */
#include "perform_fx/transport.hpp"

#include <algorithm>
#include <ranges>

#include "core/saturating.hpp"
#include "perform_fx/bus.hpp"
#include "perform_fx/presets.hpp"

namespace perform_fx {

TransportSnapshot TransportClock::snapshot(const loops::LoopManager& loops) {
  TransportSnapshot out;
  out.sample_rate = loops.sample_rate();
  out.any_playing = std::ranges::any_of(loops.slots(), [](const loops::LoopSlot& slot) {
    return slot.state.is<loops::LoopState::Playing>();
  });
  const std::optional<std::size_t> master = loops.master_slot();
  const std::uint64_t cycle = loops.default_cycle_length();
  // By now the sample rate and any_playing are filled in; the tempo fields keep their initial
  // values.
  if (!master || *master >= loops::kSlotCount || cycle == 0) return out;

  const loops::LoopSlot& slot = loops.slots()[*master];
  // Counted in quarter notes: two bars of 6/8 are 6 × 4 / 8 × 2 = 6 beats, so a cycle of 144000
  // gives 24000 per beat.
  const double beats = static_cast<double>(slot.time_signature.beats_per_bar) * 4.0 /
                       static_cast<double>(slot.time_signature.beat_unit) * static_cast<double>(slot.bars);
  // Not above 0 takes in the NaN of a 0/0 signature.
  const std::uint64_t per_beat =
      beats > 0.0 ? core::saturating_cast<std::uint64_t>(static_cast<double>(cycle) / beats) : cycle;
  out.samples_per_beat = per_beat;
  out.bpm = per_beat != 0 ? static_cast<double>(out.sample_rate) * 60.0 / static_cast<double>(per_beat) : 120.0;
  if (const auto* playing = slot.state.get<loops::LoopState::Playing>()) out.master_start = playing->start_position;
  return out;
}

std::optional<std::uint64_t> quantized_start_delay(const TransportSnapshot& transport, FxQuantize quantize,
                                                   std::uint64_t now) {
  const std::optional<double> grid_beats = quantize_grid_beats(quantize);
  if (!grid_beats || !transport.any_playing || !transport.samples_per_beat) return std::nullopt;
  const std::uint64_t grid =
      core::saturating_cast<std::uint64_t>(static_cast<double>(*transport.samples_per_beat) * *grid_beats);
  // A grid of 0 would divide by zero in the remainder below.
  if (grid == 0) return std::nullopt;
  // Counted from the master loop's start, so the lines are its bar lines.
  const std::uint64_t origin = transport.master_start && *transport.master_start <= now ? *transport.master_start : 0;
  // Lies between 1 and grid: with grid 1000, origin 200 and now 2700 the wait is 500. Exactly on a
  // line, it is a whole grid.
  return grid - (now - origin) % grid;
}

TriggerLengths trigger_lengths(const TransportSnapshot& transport, FxDivision division) {
  const double per_beat = transport.samples_per_beat
                              ? static_cast<double>(*transport.samples_per_beat)
                              : static_cast<double>(transport.sample_rate) * 60.0 / 120.0;
  const std::uint64_t division_samples = core::saturating_cast<std::uint64_t>(division_beats(division) * per_beat * 2.0);
  const std::uint64_t beat = core::saturating_cast<std::uint64_t>(per_beat * 2.0);
  // The capture covers at least one beat, and more when the division is longer.
  return TriggerLengths{division_samples, std::max(beat, division_samples)};
}

FxTrigger default_trigger(const PresetId& id, const TransportSnapshot& transport) {
  // May be null, in which case the default division and times apply. The trigger keeps the id as
  // given, not the resolved one.
  const presets::FxPreset* preset = presets::preset_by_id(resolve_preset_id(id.view()));
  const TriggerLengths lengths = trigger_lengths(transport, preset ? preset->division : kDefaultDivision);
  return FxTrigger{.start_delay = std::nullopt,
                   .preset_id = id,
                   .division_samples = lengths.division_samples,
                   .capture_samples = lengths.capture_samples,
                   .attack_ms = preset ? preset->attack_ms : kDefaultAttackMs,
                   .release_ms = preset ? preset->release_ms : kDefaultReleaseMs};
}

}  // namespace perform_fx
