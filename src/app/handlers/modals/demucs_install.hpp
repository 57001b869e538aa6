#pragma once
// The stem tool's install dialog's keys ("/demucs-install"): Enter starts
// the install (or retries a failed one), Enter or Esc closes it once it has
// ended or before it starts; while the install runs every key is ignored.
// Closing puts the stem service's install state back to Idle and returns to
// where the dialog was opened from: the settings dialog in its opening state
// (in place of this route), or the screen below. Main thread.

#include "app/state.hpp"
#include "audio/stems/download_status.hpp"
#include "term/key.hpp"

namespace app::handlers::modals {

enum class DemucsInstallAction {
  None,
  Start,  // start the install: "Downloading Stems Addon..."
  Retry,  // back to Idle, then start again: "Retrying Stems Addon download..."
  Close,
};

// What `key` does while the install state is `status`. Pure.
DemucsInstallAction demucs_install_action(const audio::stems::DemucsDownloadStatus& status, const term::KeyEvent& key);

// Closes the dialog: the install state back to Idle, both dialog flags
// cleared, then back to the settings dialog in its opening state (replacing
// this route) when it was opened from there, else one route back.
// REQUIRES: the dialog is shown.
void close_demucs_install_dialog(AppState& state);

// Every key is consumed. With the dialog not shown the key only goes back.
void demucs_install(const term::KeyEvent& key, AppState& state);

}  // namespace app::handlers::modals
