#pragma once
// The settings dialog's keys ("/settings"). Up and Down move through the
// rows, wrapping over the sections; Tab is Down and Shift+Tab Up (the
// separate back-tab key does nothing); Left and Right change the row's value;
// Enter runs the row's command; Esc closes and writes the settings. When an
// action ends the dialog, its route gives way to the dialog the action asked
// for (the stem-tool installer, the confirm dialog) or, without one, to the
// screen below. Main thread.

#include "app/modals/settings.hpp"
#include "app/state.hpp"
#include "term/key.hpp"

namespace app::handlers::modals {

// Every key counts as consumed. Without an open dialog it only goes back.
void settings(const term::KeyEvent& key, AppState& state, const app::modals::settings::SettingsSeams& seams = {});

}  // namespace app::handlers::modals
