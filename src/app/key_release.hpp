#pragma once
// The key-release rule of performance effects, which the main loop applies
// to every key release whatever the tab: a release ends the effect that its
// key holds, or latches it after a tap, as the binding's engagement mode
// says. Releases do nothing else (no route handler, no onboarding check).
// Main thread.

#include <string_view>

#include "app/state.hpp"
#include "term/key.hpp"

namespace app {

// Applies the rule to a released key:
//   - the key is named as bindings name it (characters by their lower case,
//     function keys from F3 up); other keys are ignored;
//   - a key without a held entry, or whose entry is AlwaysToggle or latched,
//     changes nothing;
//   - an Intelligent entry released sooner than the hold threshold
//     (settings perform_fx.default_threshold_ms) is latched: the effect stays;
//   - otherwise the effect is released (release_held_effect).
void handle_key_release(AppState& state, const term::KeyEvent& key);

// Ends the effect held under `key_name`: forgets its held entry and its
// active effect; when the key had started a preset, sends the release
// command for it (send_fx_release) and tracks "perform_effect_released" with the preset id, the key
// name and the active bank ("A" or "B").
void release_held_effect(AppState& state, std::string_view key_name);

// Sends FxRelease for `preset_id` when the command sender exists. A failed
// send (the audio side has gone) or an id the command cannot carry (over 63
// bytes) is logged as a warning "Failed to send FX Release command: ...".
void send_fx_release(AppState& state, std::string_view preset_id);

}  // namespace app
