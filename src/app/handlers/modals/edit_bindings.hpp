#pragma once
// The bindings editor's keys ("/edit-bindings"). In the choosing phase the
// key pressed is the key to edit; in the editing phase the arrows, Tab and
// Left/Right move between the preset list, the division and the settings,
// 's' derives a custom preset from the selection and Enter stores the
// binding in the active bank of the active profile. Every change of the
// configuration is saved to config.json at once; Esc closes without saving
// the binding. Main thread.

#include "app/state.hpp"
#include "fs/file_system.hpp"
#include "term/key.hpp"

namespace app::handlers::modals {

// Takes every key. Without the editor's state it only goes back. Saves go
// through `files` (tests make them fail).
void edit_bindings(const term::KeyEvent& key, AppState& state, const fs::FileSystem& files = fs::os_file_system());

}  // namespace app::handlers::modals
