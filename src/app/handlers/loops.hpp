#pragma once
// The loops layer's keys: the root route ("/loops/{}") works on the selected
// loop slot (arm, record, play, cue, mute, solo, duplicate, extend, halve,
// clear, quantize, move to the other layers); the editor route
// ("/loops/{}/editor") is the sequence editor, which selects tracks and
// notes, deletes them, mutes or solos tracks, opens the quantize dialog and
// moves a note in time (reposition mode). Both act on the selected slot,
// never on the route's index. Main thread.

#include <cstddef>

#include "app/handlers/disposition.hpp"
#include "app/route.hpp"
#include "app/state.hpp"
#include "term/key.hpp"

namespace app::handlers::loops {

// Never fails.
KeyDisposition handle_loops(const Route::Loops& route, const term::KeyEvent& key, AppState& state);

// Reposition mode of the sequence editor on slot `slot` (the selected one):
// entering keeps one undo entry for the whole move and remembers the note's
// time; leaving reports whether the note ended somewhere else (and sends
// "note_repositioned" then).
void enter_reposition_mode(std::size_t slot, AppState& state);
bool exit_reposition_mode(std::size_t slot, AppState& state);

// The loop manager's undo, shared by the editor's 'u' and Ctrl+Z: when a
// snapshot was restored, status "Undo", the editor's selection repaired and
// the unsaved flag set. False when there was nothing to undo.
bool undo_loop_edit(AppState& state);

}  // namespace app::handlers::loops
