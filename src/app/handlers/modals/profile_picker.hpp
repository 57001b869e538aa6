#pragma once
// The profile picker's keys ("/profile-picker"): Up and Down select, Enter
// makes the selected profile active and closes, 'n' creates a profile (active
// at once), 'd', Backspace or Delete delete the selected one (never the
// last), Esc closes. Every change is saved to config.json at once. Main
// thread.

#include "app/state.hpp"
#include "fs/file_system.hpp"
#include "term/key.hpp"

namespace app::handlers::modals {

// Takes every key. Without the picker's state it only goes back. Saves go
// through `files` (tests make them fail).
void profile_picker(const term::KeyEvent& key, AppState& state, const fs::FileSystem& files = fs::os_file_system());

}  // namespace app::handlers::modals
