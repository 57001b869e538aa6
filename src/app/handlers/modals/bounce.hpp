#pragma once
// The bounce dialog's keys ("/bounce"): Up and Down move between the five
// option rows, Space toggles the row's option, Esc closes the dialog (and
// stops the scenes), Enter checks the options and the plan and starts the
// bounce. Main thread.

#include "app/handlers/disposition.hpp"
#include "app/playback_port.hpp"
#include "app/state.hpp"
#include "fs/file_system.hpp"
#include "term/key.hpp"

namespace app::handlers::modals {

// Every key is consumed and no error is reported. Without the dialog's state
// the key only goes back. `files` saves the options when a bounce starts.
KeyDisposition bounce(const term::KeyEvent& key, AppState& state);
KeyDisposition bounce(const term::KeyEvent& key, AppState& state, PlaybackPort& playback,
                      const fs::FileSystem& files = fs::os_file_system());

}  // namespace app::handlers::modals
