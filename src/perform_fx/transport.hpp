#pragma once
// The loop transport as the performance effects see it: the tempo of the
// master loop (frames per beat, BPM) and whether anything plays, and from
// it the quantized start of an effect and the lengths a trigger carries.
// Pure functions over the loop manager; main thread.

#include <cstdint>
#include <optional>

#include "loops/manager.hpp"
#include "perform_fx/command.hpp"
#include "perform_fx/config.hpp"

namespace perform_fx {

struct TransportSnapshot {
  std::optional<double> bpm{};
  std::optional<std::uint64_t> samples_per_beat{};  // frames per quarter-note beat; present with bpm
  std::uint32_t sample_rate = 0;
  bool any_playing = false;
  // The session-clock frame at which the master loop started, while it plays.
  std::optional<std::uint64_t> master_start{};

  friend bool operator==(const TransportSnapshot&, const TransportSnapshot&) = default;
};

struct TransportClock {
  // No tempo without a master slot below 10 with a non-zero cycle length.
  // A time signature with a 0 in it yields 0 frames per beat and 120 BPM.
  static TransportSnapshot snapshot(const loops::LoopManager& loops);
};

// The frames a start waits for the next line of the `quantize` grid, with
// the played-frame counter at `now`; none for Off, when nothing plays or
// without a tempo. The grid counts from the master loop's start while it
// plays from a frame at or before `now` (so "Next Bar" lands on the loop's
// bar lines), otherwise from frame 0. A press on a grid line waits a whole
// grid.
std::optional<std::uint64_t> quantized_start_delay(const TransportSnapshot& transport, FxQuantize quantize,
                                                   std::uint64_t now);

struct TriggerLengths {
  std::uint64_t division_samples = 0;  // interleaved stereo samples
  std::uint64_t capture_samples = 0;   // the larger of one beat and one division

  friend bool operator==(const TriggerLengths&, const TriggerLengths&) = default;
};

// The division's length at the transport's tempo, or at 120 BPM without one.
TriggerLengths trigger_lengths(const TransportSnapshot& transport, FxDivision division);

// The immediate trigger a key binding made from the preset that `id` sounds
// like would send: the preset's division, attack and release (the binding
// defaults; those of a new binding for an unknown id) at the transport's
// tempo. For the tools that drive the bus without a key press.
FxTrigger default_trigger(const PresetId& id, const TransportSnapshot& transport);

}  // namespace perform_fx
