#pragma once
// The quantization settings of loop recording: the grid (NoteValue) and the
// record that combines it with swing and shift (QuantizeParams), as the
// session stores them for the session, for each loop slot and for each pad
// of a slot, and as the settings store the default grid. This header holds
// the names, numbers, fields and JSON forms; the quantization arithmetic
// builds on them. Plain values; main thread.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/error.hpp"
#include "json/node.hpp"
#include "json/read.hpp"
#include "json/write.hpp"
#include "state/lenient.hpp"

namespace loops {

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

}  // namespace loops
