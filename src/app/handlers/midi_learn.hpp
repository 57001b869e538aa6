#pragma once
// The MIDI tab's learn flow as the global key layer drives it: entering and
// leaving the tab, switching between the mappings and the monitor view, and
// the keys of the mappings view in each learn phase (moving through the
// list and the action menu, binding, replacing and clearing mappings, each
// change saved to config.json at once). Main thread.

#include "app/state.hpp"
#include "fs/file_system.hpp"
#include "term/key.hpp"

namespace app::handlers::midi_learn {

// Entering the MIDI tab: the flow listens, on a fresh copy of the saved
// table, with the first mapping selected.
void enter_tab(AppState& state);
// Leaving it: the flow and its working copy go.
void leave_tab(AppState& state);
// Left and Right: the mappings view against the monitor view
// ("midi_monitor_opened" when the monitor is shown).
void toggle_view(AppState& state);
// Backspace, Delete, Enter, Up, Down and Esc in the mappings view. A save
// failure is logged; the change stays.
void handle_key(AppState& state, const term::KeyEvent& key, const fs::FileSystem& files);

}  // namespace app::handlers::midi_learn
