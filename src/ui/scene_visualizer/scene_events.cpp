#include "ui/scene_visualizer/scene_events.hpp"

#include "ui/placeholder_box.hpp"

namespace ui::scene_visualizer {

void draw_scene_events(tui::Buffer& buffer, tui::Rect area, const app::AppState&) {
  placeholder_box::draw(buffer, area, "Scene Events");
}

}  // namespace ui::scene_visualizer
