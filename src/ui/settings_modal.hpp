#pragma once
// The settings overlay: nine titled sections of rows in a double-lined box
// of its own (at most 50 × 36, two rows and four columns less than the
// screen), the selected row marked "> " with its key hint. It reads only the
// application state: the stem tool's cached answer, the factory-pack count
// taken when the dialog opened and the video encoder's detected answer (the
// Encoder row stays empty until the detection has one), so a frame never
// asks the file system or starts a program. Main thread (drawing).

#include "app/state.hpp"
#include "tui/frame.hpp"
#include "tui/text.hpp"

#include <vector>

namespace ui::settings_modal {

// The overlay's content lines, top to bottom, before cutting to the box.
std::vector<tui::Line> settings_lines(const app::AppState& state, const app::SettingsModalState& cursor);

void draw_settings_modal(tui::Frame& frame, const app::AppState& state);

}  // namespace ui::settings_modal
