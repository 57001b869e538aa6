#pragma once
// The press path of the PERFORM tab's key bindings and the kill-all key:
// a bound key starts its preset on the master bus, or ends the effect it
// started, as the binding's engagement mode says; a quantized start waits
// for the next line of the loop transport's grid. Main thread; the only link
// to the audio side is the command channel.

#include <string_view>

#include "app/handlers/disposition.hpp"
#include "app/state.hpp"
#include "term/key.hpp"

namespace app::handlers {

// Plays the binding of `key_name` in the active bank of the active profile.
// Not consumed without an active profile or a binding for the key. A
// Repeat of a bound key is consumed and changes nothing: each repeat would
// otherwise restart the effect and reset its press time, so a long hold
// would latch like a tap. (Terminals without key-release reports send
// repeats as presses; those act as presses.)
KeyDisposition try_perform_binding_trigger(AppState& state, std::string_view key_name, term::KeyEventKind kind);

// Ends every effect: sends KillAll, forgets every held key and started
// effect, and tracks "perform_fx_killed" with the count of effects the last
// status showed active.
void kill_all_fx(AppState& state);

}  // namespace app::handlers
