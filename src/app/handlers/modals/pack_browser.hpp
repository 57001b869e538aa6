#pragma once
// The keys of the pack browser ("/packs") and of a pack's licence
// ("/pack-license"). The route dispatch hands every key of those routes
// here; every key is consumed.
//
// Pack browser (while a download runs, only Esc acts):
//   Up / Down        the cursor moves, wrapping
//   Space            a downloadable pack is (un)selected
//   A / a            all downloadable packs are selected, or, when all
//                    are, none
//   Enter            downloads the selection (its downloadable packs), or
//                    the highlighted pack; on an installed pack opens it in
//                    the file browser (not from the settings)
//   Right            opens an installed pack in the file browser (not from
//                    the settings)
//   L / l            the installed pack's licence
//   U / u            uninstalls the installed pack
//   Esc              closes; a running download goes on
// Licence: Up/k, Down/j, Home, End, PageUp, PageDown scroll; Esc, q, L, l
// close. Without a dialog state any key only goes back. Main thread.

#include "app/handlers/disposition.hpp"
#include "app/state.hpp"
#include "term/key.hpp"

namespace app::handlers::modals {

KeyDisposition pack_browser(const term::KeyEvent& key, AppState& state);
KeyDisposition pack_license(const term::KeyEvent& key, AppState& state);

}  // namespace app::handlers::modals
