/*
 * Moves the view when a slot becomes armed or recording, and again when none is any longer, by
 * comparing the slots with the focus slot remembered from the previous call. It therefore has to
 * be called repeatedly; calls between those two changes leave the route alone.
 */
#include "app/loops/recording_focus.hpp"

#include <optional>

#include "app/state.hpp"

namespace app::loops {
namespace {

std::optional<std::size_t> lowest_busy_slot(const LoopManager& manager) {
  for (const LoopSlot& slot : manager.slots()) {
    if (slot.state.is_armed() || slot.state.is_recording()) return slot.index;
  }
  return std::nullopt;
}

}  // namespace

void follow_recording_focus(AppState& state) {
  AppUiState& ui = state.ui;
  if (const std::optional<std::size_t> busy = lowest_busy_slot(state.services.loops)) {
    if (!ui.recording_focus_slot) {
      ui.chop_mode.fill(false);
      ui.chop_view = false;
      ui.playing_chop.reset();
      const auto pad = static_cast<std::uint8_t>(state.services.mixer.selected_channel);
      state.location.replace(Route::Pads{pad, PadView::Root});
    }
    // Updated on each call, so when another slot becomes the lowest busy one, the view later opens
    // that slot.
    ui.recording_focus_slot = busy;
    return;
  }
  if (const std::optional<std::size_t> last = std::exchange(ui.recording_focus_slot, std::nullopt)) {
    ui.selected_loop = *last;
    state.location.replace(Route::Loops{static_cast<std::uint8_t>(*last), SlotView::Root});
  }
}

}  // namespace app::loops
