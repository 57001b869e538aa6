/*
 * Maps key codes to slot indices and moves the route to the pads layer. That move sets the pad's
 * chop mode, the chop view flag and the route together, so that the three agree afterwards.
 */
#include "app/handlers/row_layers.hpp"

#include <string_view>

namespace app::handlers::rows {
namespace {

// The position in this string is the slot, so the order matters: '!' gives 0 and ')' gives 9.
constexpr std::u32string_view kShiftedDigits = U"!@#$%^&*()";

}  // namespace

bool has_chop_markers(const AppState& state, std::size_t pad) {
  const std::optional<std::filesystem::path>& path = state.services.drum_pads.pad(pad).path;
  if (!path) return false;
  const std::optional<trim::ChopMarkers> markers = state.services.sample_types.get_chop_markers(*path);
  return markers && markers->has_any();
}

std::optional<std::size_t> digit_slot(const term::KeyCode& code) {
  if (code.kind() != term::KeyCodeKind::Char) return std::nullopt;
  const char32_t c = code.value();
  if (c == U'0') return 9;
  if (c >= U'1' && c <= U'9') return static_cast<std::size_t>(c - U'1');
  return std::nullopt;
}

std::optional<std::size_t> shifted_symbol_slot(const term::KeyCode& code) {
  if (code.kind() != term::KeyCodeKind::Char) return std::nullopt;
  const std::size_t at = kShiftedDigits.find(code.value());
  if (at == std::u32string_view::npos) return std::nullopt;
  return at;
}

void go_to_pads_layer(AppState& state) {
  const std::size_t pad = state.services.mixer.selected_channel;
  // The channel indexes chop_mode and the pads below; out of range, the flags and the route stay
  // as they are.
  if (pad >= kSlotCount) return;
  const auto index = static_cast<std::uint8_t>(pad);
  if (state.ui.chop_mode[pad] && has_chop_markers(state, pad)) {
    state.ui.chop_view = true;
    state.location.replace(Route::Pads{index, PadView::Chop});
    return;
  }
  // Also reached when chop mode is on but the sample has no markers, hence the reset.
  state.ui.chop_mode[pad] = false;
  state.ui.chop_view = false;
  state.location.replace(Route::Pads{index, PadView::Root});
}

}  // namespace app::handlers::rows
