#pragma once
// The sample-source list's keys. The route dispatch hands every key of the
// "/source-selection" route here; every key is consumed.
//
//   Esc          the list closes, the status clears, the router goes back
//                (the pad that waits for a sample stays as it was)
//   Up / Down    the cursor moves, wrapping at both ends
//   Enter        the entry under the cursor is chosen when available
//   a hotkey     (f * r R p c s S a l n +) the cursor moves to the first
//                entry with that key and chooses it when available; S
//                chooses the online catalogue also when it is not listed.
//                R, S and * also arrive as Shift with r, s and 8.
//
// Without an open list any key only goes back. Main thread.

#include "app/handlers/disposition.hpp"
#include "app/modals/source_selection.hpp"
#include "app/state.hpp"
#include "term/key.hpp"

namespace app::handlers::modals {

KeyDisposition source_selection(const term::KeyEvent& key, AppState& state,
                                const app::modals::source_selection::SourceFolderEnv& env =
                                    app::modals::source_selection::SourceFolderEnv::current());

}  // namespace app::handlers::modals
