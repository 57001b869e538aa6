#pragma once
// The project save dialog's keys ("/project-save"): a one-line editor of the
// project name (the cursor counts characters; Control keeps a character from
// being typed) and Enter, which saves under the trimmed name, asking first
// when that would replace another project's file. Main thread.

#include "app/state.hpp"
#include "fs/file_system.hpp"
#include "term/key.hpp"

namespace app::handlers::modals {

// Opens the dialog with `name` and the save-as flag, replacing an open one,
// and navigates to it.
void open_project_save(AppState& state, std::string name, bool save_as);

// Every key counts as consumed. Without the dialog's state it only goes back.
void project_save(const term::KeyEvent& key, AppState& state, const fs::FileSystem& files = fs::os_file_system());

// Saves under `name` as the save dialog's Enter and the confirmed overwrite
// do: "Saved: {}" for 2 seconds, or the warning "Failed to save project: {}"
// and the status "Save failed: {}".
void save_project_named(AppState& state, std::string_view name, const fs::FileSystem& files = fs::os_file_system());

}  // namespace app::handlers::modals
