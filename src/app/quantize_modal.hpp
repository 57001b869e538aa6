#pragma once
// The quantize dialog's record and its grid table. The dialog edits one
// QuantizeParams: a loop slot's own quantization, or the override of one
// track (pad) inside a slot. The openers fill the record, the dialog's keys
// change it (each change is applied to the slot at once), drawing reads it.
//
// The grid table is the one list of grids the dialog knows: their cycling
// order, the names that the dialog, its key hints, the status line and the
// analytics show, and the digit key that chooses each directly. Plain
// values; main thread.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "loops/quantize.hpp"

namespace app {

enum class QuantizeTarget : std::uint8_t { Loop, Track };

// The row under the cursor, in drawing order.
enum class QuantizeRow : std::uint8_t { Grid = 0, Swing = 1, Shift = 2 };

struct QuantizeModalState {
  QuantizeTarget target = QuantizeTarget::Loop;
  std::size_t loop = 0;   // the loop slot 0 to 9
  std::size_t track = 0;  // the pad 0 to 9, for the track target
  QuantizeRow row = QuantizeRow::Grid;
  loops::QuantizeParams params{};

  friend bool operator==(const QuantizeModalState&, const QuantizeModalState&) = default;
};

struct QuantizeGrid {
  loops::NoteValue value;
  std::string_view name;
  std::optional<char32_t> digit;  // none: reached only by stepping
};

// In cycling order; stepping wraps from the last to the first.
inline constexpr std::array<QuantizeGrid, loops::kNoteValueCount> kQuantizeGrids{{
    {loops::NoteValue::Note1_4, "1/4", U'2'},
    {loops::NoteValue::Note1_8, "1/8", U'3'},
    {loops::NoteValue::Triplet1_8, "1/8T", U'4'},
    {loops::NoteValue::Note1_16, "1/16", U'5'},
    {loops::NoteValue::Triplet1_16, "1/16T", U'6'},
    {loops::NoteValue::Note1_32, "1/32", U'7'},
    {loops::NoteValue::Triplet1_32, "1/32T", std::nullopt},
    {loops::NoteValue::Off, "OFF", U'1'},
}};

// "1/4" ... "OFF".
std::string_view grid_name(loops::NoteValue value);
// The grid of a digit key; none for a digit without one (and other keys).
std::optional<loops::NoteValue> grid_for_digit(char32_t digit);
// One place forward (direction > 0) or back in the cycling order, wrapping.
loops::NoteValue step_grid(loops::NoteValue value, int direction);
// The swing after one step: up or down by 1 within 50 to 75; a value
// outside that range comes into it on the first step.
std::uint8_t step_swing(std::uint8_t swing, int direction);
// The shift after one step: up or down by 1 within -47 to 47, values outside
// coming into the range the same way.
std::int8_t step_shift(std::int8_t shift, int direction);

// "Loop 1" or "Loop 1 - Track 3", numbered by key label.
std::string quantize_target_label(const QuantizeModalState& modal);
// "Quantize Loop 1 - Track 3: 1/16 (swing 55%, shift -2)".
std::string quantize_close_status(const QuantizeModalState& modal);

}  // namespace app
