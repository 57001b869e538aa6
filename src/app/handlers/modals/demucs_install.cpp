/*
 * Turns a key press in the install dialog into a step of the stem tool's download. demucs_install
 * reads the current download status, lets the pure demucs_install_action choose an action from
 * that status and the key, then carries it out on the playback service's stem side. Starting and
 * retrying leave the dialog open, so the next key is judged against whatever status the download
 * has reached by then.
 */
#include "app/handlers/modals/demucs_install.hpp"

#include <variant>

#include "app/modals/settings.hpp"

namespace app::handlers::modals {

namespace status = audio::stems::download_status;

void close_demucs_install_dialog(AppState& state) {
  // A Failed or Complete status left behind would make Enter retry or close, instead of start, the
  // next time the dialog opens.
  state.services.playback->stems().reset_download_status();
  // Copied before the flags are cleared, because it decides below which way the route goes.
  const bool from_settings = state.ui.demucs_install_from_settings;
  state.ui.demucs_install_open = false;
  state.ui.demucs_install_from_settings = false;
  if (from_settings) {
    // The settings dialog's route was replaced by this one when it opened
    // the install, so it takes this route's place again.
    ::app::modals::settings::reset_settings_to_opening_state(state);
    state.location.replace(Route::modal(ModalRoute::Settings));
  } else {
    state.location.back();
  }
}

DemucsInstallAction demucs_install_action(const audio::stems::DemucsDownloadStatus& current,
                                          const term::KeyEvent& key) {
  const bool enter = key.code.kind() == term::KeyCodeKind::Enter;
  const bool esc = key.code.kind() == term::KeyCodeKind::Esc;
  if (!enter && !esc) return DemucsInstallAction::None;
  if (std::holds_alternative<status::Idle>(current)) return enter ? DemucsInstallAction::Start : DemucsInstallAction::Close;
  if (std::holds_alternative<status::Failed>(current)) return enter ? DemucsInstallAction::Retry : DemucsInstallAction::Close;
  if (std::holds_alternative<status::Complete>(current)) return DemucsInstallAction::Close;
  return DemucsInstallAction::None;  // checking, downloading, unpacking: the install cannot be left
}

void demucs_install(const term::KeyEvent& key, AppState& state) {
  if (!state.ui.demucs_install_open) {
    state.location.back();
    return;
  }
  playback::StemSide& stems = state.services.playback->stems();
  switch (demucs_install_action(stems.download_status(), key)) {
    case DemucsInstallAction::None: return;
    case DemucsInstallAction::Start:
      stems.start_download();
      state.ui.status = "Downloading Stems Addon...";
      return;
    case DemucsInstallAction::Retry:
      // The reset comes first: done after the start, it would wipe the status of the download just
      // begun.
      stems.reset_download_status();
      stems.start_download();
      state.ui.status = "Retrying Stems Addon download...";
      return;
    case DemucsInstallAction::Close: close_demucs_install_dialog(state); return;
  }
}

}  // namespace app::handlers::modals
