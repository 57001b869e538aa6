/*
 * Steps, names and looks up the quantize dialog's values. Grids are handled as positions in
 * kQuantizeGrids, so cycling, names and digit keys follow that one table, while swing and shift
 * are stepped as numbers that stop at their limits. The label functions build their text from the
 * same lookups.
 */
#include "app/quantize_modal.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "labels/labels.hpp"

namespace app {
namespace {

constexpr int kSwingMin = 50;
constexpr int kSwingMax = 75;
constexpr int kShiftLimit = 47;

std::size_t grid_position(loops::NoteValue value) {
  const auto* found = std::find_if(kQuantizeGrids.begin(), kQuantizeGrids.end(),
                                   [value](const QuantizeGrid& grid) { return grid.value == value; });
  // A value missing from the table counts as position 0, so it is named "1/4" and steps on from
  // there; callers can index without a check.
  return found == kQuantizeGrids.end() ? 0 : static_cast<std::size_t>(found - kQuantizeGrids.begin());
}

// Stepped in int and then clamped, so that a stored value at a type's edge
// comes into range instead of wrapping (0 - 1 in u8 is 255).
int step_within(int value, int direction, int low, int high) {
  // A direction of 0 counts as a step up, here and in step_grid.
  return std::clamp(value + (direction < 0 ? -1 : 1), low, high);
}

}  // namespace

std::string_view grid_name(loops::NoteValue value) { return kQuantizeGrids[grid_position(value)].name; }

std::optional<loops::NoteValue> grid_for_digit(char32_t digit) {
  for (const QuantizeGrid& grid : kQuantizeGrids) {
    // An empty `digit` equals no character, so 1/32T is never returned here.
    if (grid.digit == digit) return grid.value;
  }
  return std::nullopt;
}

loops::NoteValue step_grid(loops::NoteValue value, int direction) {
  const std::size_t count = kQuantizeGrids.size();
  const std::size_t position = grid_position(value);
  // Adding `count` first keeps the unsigned subtraction from wrapping: from position 0 of 8, back
  // gives (0 + 8 - 1) % 8 = 7, OFF.
  const std::size_t next = direction < 0 ? (position + count - 1) % count : (position + 1) % count;
  return kQuantizeGrids[next].value;
}

std::uint8_t step_swing(std::uint8_t swing, int direction) {
  // A stored 0 stepped up becomes 1 and is clamped to 50; the clamped result always fits the byte.
  return static_cast<std::uint8_t>(step_within(swing, direction, kSwingMin, kSwingMax));
}

std::int8_t step_shift(std::int8_t shift, int direction) {
  return static_cast<std::int8_t>(step_within(shift, direction, -kShiftLimit, kShiftLimit));
}

std::string quantize_target_label(const QuantizeModalState& modal) {
  if (modal.target == QuantizeTarget::Track) {
    return fmt::format("Loop {} - Track {}", labels::slot_label(modal.loop), labels::slot_label(modal.track));
  }
  return fmt::format("Loop {}", labels::slot_label(modal.loop));
}

std::string quantize_close_status(const QuantizeModalState& modal) {
  return fmt::format("Quantize {}: {} (swing {}%, shift {})", quantize_target_label(modal),
                     grid_name(modal.params.note_value), modal.params.swing_percent, modal.params.shift_ticks);
}

}  // namespace app
