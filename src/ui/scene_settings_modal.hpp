#pragma once
// The scene-settings dialog over the dimmed screen: the selected scene's ten
// loop slots with a checkbox and each slot's state, its repeat count, what
// follows its repeats, and the key hints of the focused row. A pure view of
// the scene manager, the loop slots and the scene editor's row. Main thread
// (drawing).

#include <cstddef>

#include "app/state.hpp"
#include "tui/frame.hpp"

namespace ui::scene_settings_modal {

// Draws scene `ui.selected_scene` with `ui.scene_edit`'s row focused.
// REQUIRES: ui.scene_edit is present.
void draw_scene_settings_modal(tui::Frame& frame, const app::AppState& state);

}  // namespace ui::scene_settings_modal
