#pragma once
// The route dispatch: hands a key that the global layer left alone to the
// handler of the route that was current when the key arrived. Each route
// kind has one slot; a slot whose screen is not built yet takes every key on
// a dialog route (dialogs consume all keys) and none elsewhere. The help
// overlay's keys are handled here. Main thread.

#include "app/handlers/disposition.hpp"
#include "app/route.hpp"
#include "app/state.hpp"
#include "term/key.hpp"

namespace app::handlers {

// Works on `route`, the copy taken when the key arrived, never on the
// router's current route, so a route change made by the global layer for the
// same key does not redirect it. The search, stars, packs, quantize and
// record dialogs answer for themselves; every other dialog answers consumed.
KeyDisposition dispatch_route(AppState& state, const Route& route, const term::KeyEvent& key);

namespace modals {
// The help overlay: Esc, `q` and `?` close it and go back; every key is
// consumed.
KeyDisposition help(const term::KeyEvent& key, AppState& state);
}  // namespace modals

}  // namespace app::handlers
