#pragma once
// The scenes row under the CREATE body: one box per scene with its key
// label, its play state in words and its loop count, coloured by the state,
// the scene's palette colour, the row's focus, the selected scene and the
// active scene. Main thread (drawing).

#include <array>
#include <cstddef>
#include <cstdint>

#include "app/state.hpp"
#include "tui/buffer.hpp"
#include "tui/rect.hpp"
#include "ui/rows/slot_box.hpp"

namespace ui::rows {

extern const std::array<tui::Color, kSlotCount> kScenePalette;

// What one scene box shows. A cued scene always carries its instant.
struct SceneBox {
  enum class State : std::uint8_t { Empty, Stopped, Cued, Playing };
  State state = State::Empty;
  std::size_t loop_count = 0;  // loop slots in the scene
  bool active = false;         // the scene manager's active scene

  friend bool operator==(const SceneBox&, const SceneBox&) = default;
};

// The ten scenes of the scene manager.
std::array<SceneBox, kSlotCount> scene_boxes(const app::AppState& state);

// `selected` is the selected scene of a focused row; `settings_open` is the
// scene-settings dialog, which keeps the double border off.
SlotBox scene_box(const SceneBox& scene, std::size_t index, bool selected, bool row_focused, bool settings_open);

void draw_scenes_row(tui::Buffer& buffer, tui::Rect area, const app::AppState& state);

}  // namespace ui::rows
