#pragma once
// The project dialogs: the save dialog (the name with its cursor and the
// file it would become) and the open dialog (one row per saved project with
// its pad count and date; the bottom line asks before a delete). Both in the
// common modal frame, redrawn from their states each frame. Main thread
// (drawing).

#include "app/project_modals.hpp"
#include "tui/frame.hpp"
#include "tui/text.hpp"

namespace ui::project_modals {

// A listed project's row: " " and the name padded to 26 characters (over 25
// characters: the first 22 and "..."), "{} pads" padded to 8, the date.
tui::Line project_row(const state::ProjectListEntry& entry);

void draw_project_save_modal(tui::Frame& frame, const app::ProjectSaveModalState& modal);
void draw_project_load_modal(tui::Frame& frame, const app::ProjectLoadModalState& modal);

}  // namespace ui::project_modals
