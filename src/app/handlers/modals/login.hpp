#pragma once
// The login dialog's keys ("/login"). Every key is consumed; Ctrl+C never
// arrives here (the global layer asks whether to quit on every route).
//
//   choice phase   a character (without Control) selects the e-mail option
//                  and is typed at the cursor; Backspace, Left, Right edit;
//                  Up, Down, Tab, Shift+Tab switch the option; Enter sends
//                  the e-mail link (a valid address) or starts the Google
//                  sign-in; Esc and the rest do nothing
//   waiting        Esc cancels the sign-in and returns to the choice
//   error          Enter, Esc or Space return to the choice, the address
//                  and the option kept
//
// When no dialog state exists after the key, the route goes back. Main
// thread.

#include "app/handlers/disposition.hpp"
#include "app/state.hpp"
#include "term/key.hpp"

namespace app::handlers::modals {

KeyDisposition login(const term::KeyEvent& key, AppState& state);

}  // namespace app::handlers::modals
