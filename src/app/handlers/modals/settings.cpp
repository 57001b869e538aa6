/*
 * Turns a key into a cursor step or into a settings action for the row under the cursor. Steps
 * return at once; an action may drop the dialog's state, and only then does the route change, to
 * the dialog now open or back.
 */
#include "app/handlers/modals/settings.hpp"

namespace app::handlers::modals {
namespace {

namespace dialog = app::modals::settings;

// The dialog was ended by an action: show what it asked for in its place.
void leave_closed_dialog(AppState& state) {
  // The tests run in order, so the installer wins if more than one dialog is open.
  if (state.ui.demucs_install_open) {
    state.location.replace(Route::modal(ModalRoute::DemucsInstall));
  } else if (state.ui.pack_browser) {
    state.location.replace(Route::modal(ModalRoute::Packs));
  } else if (state.ui.confirm_modal) {
    state.location.replace(Route::modal(ModalRoute::Confirm));
  } else if (state.ui.login_modal) {
    state.location.replace(Route::modal(ModalRoute::Login));
  } else {
    state.location.back();
  }
}

}  // namespace

void settings(const term::KeyEvent& key, AppState& state, const dialog::SettingsSeams& seams) {
  std::optional<SettingsModalState>& cursor = state.ui.settings_modal;
  if (!cursor) {
    state.location.back();
    return;
  }
  // The row is worked out before the action runs, since the action may empty the optional that
  // cursor refers to.
  const dialog::SettingsRow row = dialog::row_at(cursor->section, cursor->row);
  switch (key.code.kind()) {
    case term::KeyCodeKind::Up: *cursor = dialog::step_cursor(*cursor, -1); return;
    case term::KeyCodeKind::Down: *cursor = dialog::step_cursor(*cursor, +1); return;
    case term::KeyCodeKind::Tab:
      *cursor = dialog::step_cursor(*cursor, term::has(key.modifiers, term::KeyModifiers::Shift) ? -1 : +1);
      return;
    // The number is the direction of change; Enter and Esc have none and pass 0.
    case term::KeyCodeKind::Left: dialog::handle_settings_action(dialog::adjust_action(row), -1, state, seams); break;
    case term::KeyCodeKind::Right: dialog::handle_settings_action(dialog::adjust_action(row), +1, state, seams); break;
    case term::KeyCodeKind::Enter: dialog::handle_settings_action(dialog::enter_action(row), 0, state, seams); break;
    case term::KeyCodeKind::Esc: dialog::handle_settings_action(dialog::SettingsAction::Close, 0, state, seams); break;
    default: return;
  }
  if (!state.ui.settings_modal) leave_closed_dialog(state);
}

}  // namespace app::handlers::modals
