#pragma once
// The analyze-all dialog's keys ("/analyze-all"): Enter starts the analysis
// of the folder the browser shows at that moment, Esc cancels a running one
// (the dialog stays until the analysis reports it), and a finished, failed
// or cancelled analysis closes with a status line; Enter after a failure
// scans again. Main thread.

#include "app/state.hpp"
#include "library/batch.hpp"
#include "term/key.hpp"

namespace app::handlers::modals {

enum class AnalyzeAllAction {
  None,
  Start,   // send Start with the browser's folder; status Started
  Cancel,  // send Cancel
  Retry,   // as Start, after a failure
  Close,   // drop the analyzer (with the status line of its last event) and go back
};

// What `key` does in the dialog showing `status`. Pure.
AnalyzeAllAction analyze_all_action(const library::batch::BatchEvent& status, const term::KeyEvent& key);

// Every key is consumed. Without an analyzer the key only goes back.
void analyze_all(const term::KeyEvent& key, AppState& state);

}  // namespace app::handlers::modals
