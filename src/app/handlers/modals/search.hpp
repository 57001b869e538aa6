#pragma once
// The search dialog's keys. The route dispatch hands every key of the
// "/search" route here; every key is consumed.
//
//   a character (without Control)  typed at the end of the query; results
//                                  ranked again; the first result previewed
//   Backspace                      the query's last character removed (when
//                                  there is one); ranked again; preview
//   Up / Down                      the selection moves, stopping at the ends;
//                                  preview
//   Enter                          the selected result is shown in the
//                                  browser and the dialog closes
//   Esc                            the dialog closes
//
// Control with a character and every other key do nothing. Without a
// search state a key only goes back. Main thread.

#include "app/handlers/disposition.hpp"
#include "app/state.hpp"
#include "term/key.hpp"

namespace app::handlers::modals {

KeyDisposition search(const term::KeyEvent& key, AppState& state);

}  // namespace app::handlers::modals
