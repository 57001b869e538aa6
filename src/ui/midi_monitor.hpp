#pragma once
// The MIDI tab's monitor view: a status row with per-channel activity lights,
// the message rate and the last note; a column header; the log of received
// messages through the monitor's filter, newest at the bottom unless the
// paused view is scrolled back; and a footer with the monitor's keys. Pure
// drawing from the application state. Main thread.

#include "app/state.hpp"
#include "tui/buffer.hpp"
#include "tui/rect.hpp"

namespace ui::midi_monitor {

void draw_monitor(tui::Buffer& buffer, tui::Rect area, const app::AppState& state);

}  // namespace ui::midi_monitor
