#include "ui/loop_visualizer/loop_events.hpp"

#include "ui/placeholder_box.hpp"

namespace ui::loop_visualizer {

void draw_loop_events(tui::Buffer& buffer, tui::Rect area, const app::AppState&) {
  placeholder_box::draw(buffer, area, "Loop Events");
}

}  // namespace ui::loop_visualizer
