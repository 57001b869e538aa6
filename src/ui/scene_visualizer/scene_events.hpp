#pragma once
// The scene view of the CREATE screen: the shown scene (the active one in
// scene mode, else the selected one) in a box whose title counts down to the
// next scene or to the scene's stop, or counts its repeats, or names it; the
// hits of all its loops on one combined timeline of the event grid, the
// playhead bar, the time ruler and a line of key hints. Pure drawing from
// the application state; main thread.

#include <cstdint>
#include <optional>
#include <string>

#include "app/state.hpp"
#include "tui/buffer.hpp"
#include "tui/rect.hpp"

namespace ui::scene_visualizer {

void draw_scene_events(tui::Buffer& buffer, tui::Rect area, const app::AppState& state);

// The box title of the shown scene.
std::string scene_title(const app::AppState& state);

}  // namespace ui::scene_visualizer
