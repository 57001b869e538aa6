#pragma once
// The stars dialog's keys. The route dispatch hands every key of the
// "/stars" route here; every key is consumed.
//
//   Up / Down         the selection moves through the entries and "nothing
//                     selected", wrapping; a selected file plays on the
//                     preview voice when autoplay is on
//   Enter / Right     the selected entry is shown in the browser
//   1-9, 0            pads 0-8 and 9: a loaded pad plays; an empty pad takes
//                     the selected file (a folder or no selection: nothing)
//   ! @ # $ % ^ & ( ) the pad of that digit is emptied (also Shift with a
//                     digit other than 8)
//   * / Shift+8, Esc  the dialog closes; no pad waits for a sample any more
//
// Without a dialog state any key only goes back. Main thread.

#include "app/handlers/disposition.hpp"
#include "app/state.hpp"
#include "term/key.hpp"

namespace app::handlers::modals {

KeyDisposition stars(const term::KeyEvent& key, AppState& state);

}  // namespace app::handlers::modals
