#pragma once
// The MIDI tab's body: its frame and view header, the mappings view in each
// phase of the learn flow (the list of mappings beside the prompt to move a
// control, the action menu for a captured control, and the boxes that tell
// a control is bound already or an action is taken), and, in the monitor
// view, the monitor (ui/midi_monitor.hpp). Pure drawing from the
// application state. Main thread.

#include <cstdint>

#include "app/state.hpp"
#include "tui/buffer.hpp"
#include "tui/frame.hpp"
#include "tui/rect.hpp"

namespace ui::midi_learn_modal {

// The whole tab in `area`, the body between the tab bar and the footer.
void draw_midi_tab(tui::Frame& frame, tui::Rect area, const app::AppState& state);
// The mappings list and the prompt of the Listening phase (also the backdrop
// of the learn boxes); nothing without a learn flow.
void draw_listening_tab(tui::Buffer& buffer, tui::Rect area, const app::AppState& state);
// The two-line prompt to move a control, its spinner advancing every fourth
// tick.
void render_spinner_message(tui::Buffer& buffer, tui::Rect first_line, tui::Rect second_line, std::uint64_t tick);

}  // namespace ui::midi_learn_modal
