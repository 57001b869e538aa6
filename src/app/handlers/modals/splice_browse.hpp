#pragma once
// The online catalogue browser's keys. The route dispatch hands every key of
// the "/splice-browse" route here; the browse state maps it to an action and
// the dialog's controller carries that out. Every key is consumed; without a
// browse state any key only goes back. Main thread.

#include "app/handlers/disposition.hpp"
#include "app/state.hpp"
#include "term/key.hpp"

namespace app::handlers::modals {

KeyDisposition splice_browse(const term::KeyEvent& key, AppState& state);

}  // namespace app::handlers::modals
