#pragma once
// The open-project dialog's keys ("/project-load"): Up and Down choose a
// project (wrapping), Enter opens it (asking first when the session has
// unsaved changes), d asks to delete it and y confirms; any other key
// withdraws the question. Main thread.

#include "app/state.hpp"
#include "fs/file_system.hpp"
#include "term/key.hpp"

namespace app::handlers::modals {

// Ctrl+O: lists the saved projects, newest first, and opens the dialog on the
// first; "No projects found" when there are none, "Failed to list projects:
// {}" when the Projects folder cannot be had.
void open_project_load(AppState& state);

// Every key counts as consumed. Without the dialog's state it only goes back.
void project_load(const term::KeyEvent& key, AppState& state, const fs::FileSystem& files = fs::os_file_system());

// Opens the project at `path` as the dialog's Enter and the confirmed
// discard do: "Loaded: {}" for 2 seconds unless loading announced missing
// samples, and the pads screen of the first pad; or the warning "Failed to
// load project: {}" and the status "Load failed: {}". The route is left to
// the caller, as it differs between the two.
[[nodiscard]] bool load_project_at(AppState& state, const std::filesystem::path& path,
                                   const fs::FileSystem& files = fs::os_file_system());

}  // namespace app::handlers::modals
