#pragma once
// Quantization of loop hits: the grid (NoteValue), the record that combines
// it with swing and shift (QuantizeParams) as the session stores it for the
// session, for each loop slot and for each pad of a slot (and the settings
// store the default grid), and the arithmetic that moves recorded times onto
// the grid.
//
// Times and lengths count session-clock frames; the grid counts ticks of 96
// per beat. The arithmetic is integer fixed point (a tick is a 32.32 number
// of frames) apart from the swing offset and the samples-per-beat division,
// and it cannot fail: a zero length or grid gives the time back unchanged,
// and every other result lies inside the cycle.
//
// Used by the loop manager and the loop glue on the main thread; pure, so any
// thread may call it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "json/node.hpp"
#include "json/read.hpp"
#include "json/write.hpp"
#include "state/lenient.hpp"

namespace loops {

struct LoopEvent;

// The grid, in declaration order (its numbers are stored nowhere, but the
// settings dialog steps through them in this order).
enum class NoteValue : std::uint8_t {
  Note1_4 = 0,
  Note1_8 = 1,
  Triplet1_8 = 2,
  Note1_16 = 3,
  Triplet1_16 = 4,
  Note1_32 = 5,
  Triplet1_32 = 6,
  Off = 7,
};

inline constexpr std::size_t kNoteValueCount = 8;
inline constexpr std::array<std::string_view, kNoteValueCount> kNoteValueNames{
    "Note1_4", "Note1_8", "Triplet1_8", "Note1_16", "Triplet1_16", "Note1_32", "Triplet1_32", "Off"};

inline constexpr NoteValue kDefaultNoteValue = NoteValue::Note1_16;

std::string_view name(NoteValue value);

struct QuantizeParams {
  NoteValue note_value = kDefaultNoteValue;
  std::uint8_t swing_percent = 50;  // up to 50 is straight time; above 75 acts as 75
  std::int8_t shift_ticks = 0;      // ticks (96 per beat) added after snapping

  friend bool operator==(const QuantizeParams&, const QuantizeParams&) = default;
};

// JSON of NoteValue: the name as a string, also {"Name": null}. An unknown
// name is read as Note1_16 with a note (read_note_value); the strict reader
// (read_json) rejects it.
[[nodiscard]] core::Result<NoteValue> read_note_value(const json::Node& node, state::ReadNotes& notes);
core::Result<NoteValue> read_json(const json::Node& node, json::Tag<NoteValue>);
void write_json(json::Writer& out, NoteValue value);

// JSON of QuantizeParams: {"note_value", "swing_percent", "shift_ticks"},
// always all three, each required on reading; also an array of the three
// values in that order. Integers outside u8 / i8 are errors.
[[nodiscard]] core::Result<QuantizeParams> read_quantize_params(const json::Node& node, state::ReadNotes& notes);
void write_json(json::Writer& out, const QuantizeParams& params);

// ---- Arithmetic ---------------------------------------------------------------

inline constexpr std::uint64_t kTicksPerBeat = 96;
// Pads (tracks) of a loop slot, each with its own optional setting.
inline constexpr std::size_t kTrackCount = 10;
using TrackQuantizeParams = std::array<std::optional<QuantizeParams>, kTrackCount>;

// The grid step in ticks; 0 for Off, which has no grid.
std::uint64_t grid_ticks(NoteValue value);
// Only the straight eighth and sixteenth grids swing.
bool swing_applies(NoteValue value);

// Frames per beat of a cycle of `length` frames in the given time signature
// and bar count: length / (beats_per_bar * 4 / beat_unit * bars), computed in
// double and truncated (saturating); `length` itself when that beat count is
// not positive.
std::uint64_t samples_per_beat(std::uint8_t beats_per_bar, std::uint8_t beat_unit, std::uint8_t bars,
                               std::uint64_t length);

// The grid time of a hit at `timestamp` in a cycle of `length` frames with
// `samples_per_beat` frames per beat. The hit is taken modulo the length,
// snapped to the grid (swung for Note1_8 and Note1_16 above 50 %, straight
// rounding with halves to the earlier line otherwise), shifted by the shift
// ticks (a result at or before the cycle start is 0: a negative shift never
// wraps backwards) and wrapped into the cycle, so a hit snapped onto or past
// the cycle end lands at its start. `timestamp` comes back unchanged when
// the length or the frames per beat are 0.
std::uint64_t quantize_event(std::uint64_t timestamp, std::uint64_t length, std::uint64_t samples_per_beat,
                             const QuantizeParams& params);

// Every event with its quantized time, sorted by time (stably). The source
// time is always the unquantized one (original_timestamp_samples when set),
// so changing or removing a setting loses nothing. An event follows its
// pad's own setting when that is set, else `loop_params`, else keeps its
// source time; every other field is copied unchanged.
std::vector<LoopEvent> effective_events(const std::vector<LoopEvent>& events,
                                        const std::optional<QuantizeParams>& loop_params,
                                        const TrackQuantizeParams& track_params, std::uint64_t length,
                                        std::uint64_t samples_per_beat);

}  // namespace loops
