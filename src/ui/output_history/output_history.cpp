#include "ui/output_history/output_history.hpp"

#include "ui/placeholder_box.hpp"

namespace ui::output_history {

void draw_output_history_box(tui::Buffer& buffer, tui::Rect area, const app::AppState&) {
  placeholder_box::draw(buffer, area, "Output History");
}

}  // namespace ui::output_history
