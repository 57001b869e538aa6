#pragma once
// What the loops and scenes layers share: the digit keys that name a slot
// ('1' to '9' slots 0 to 8, '0' slot 9; the shifted symbols of a US keyboard
// for the loops layer's Shift rows) and the move to the pads layer, which
// returns to the selected pad's chop view when that view can show.
// Main thread.

#include <cstddef>
#include <optional>

#include "app/state.hpp"
#include "term/key.hpp"

namespace app::handlers::rows {

// The slot of a digit key; none for other keys.
std::optional<std::size_t> digit_slot(const term::KeyCode& code);
// The slot of '!' '@' '#' '$' '%' '^' '&' '*' '(' ')' (slots 0 to 9).
std::optional<std::size_t> shifted_symbol_slot(const term::KeyCode& code);

// Whether the sample on `pad` has chop markers (a pad without a sample has
// none).
bool has_chop_markers(const AppState& state, std::size_t pad);

// To the pads layer at the selected pad P: P's chop view when P is in chop
// mode and its sample has chop markers (the chop view shows again), else
// the pads root with P's chop mode and the chop view off. Replaces the route.
void go_to_pads_layer(AppState& state);

}  // namespace app::handlers::rows
