#pragma once
// Opening the analyze-all dialog ("/analyze-all"): each opening makes a new
// folder analysis (library/batch.hpp) in the application state, which the
// dialog's keys start and cancel and the interface tick follows. Main
// thread.

#include <cstddef>
#include <memory>

#include "app/state.hpp"
#include "core/error.hpp"
#include "core/thread.hpp"
#include "library/batch.hpp"
#include "library/handle.hpp"

namespace app::modals::analyze_all {

// What an opening builds the analysis with; tests put fakes in.
struct AnalyzeAllSeams {
  // Empty: the full analysis decode.
  library::batch::DecodeFunction decode;
  // 0: as many as the playback service's decode workers on this machine.
  std::size_t workers = 0;
  core::ThreadStarter start_thread = core::start_system_thread;
};

// Stores a new analyzer (status Idle) on a share of `library`, dropping an
// earlier one (its thread stopped and joined). Neither navigates nor sets a
// status text. Fails, leaving the state as it was, when the analysis thread
// cannot be started.
[[nodiscard]] core::Result<void> open_analyze_all_modal(AppState& state,
                                                        std::shared_ptr<const library::LibraryHandle> library,
                                                        const AnalyzeAllSeams& seams = {});

// Ctrl+I: with the library, opens the dialog, goes to "/analyze-all" (in
// place of the route when the dialog is already shown, so that no second
// entry is left behind it) and shows "Analyze All: press Enter to start";
// without it, only the status "Library not available". A thread that cannot
// start gives the status "Failed to start analysis: {}" and no navigation.
void open_from_key(AppState& state, const AnalyzeAllSeams& seams = {});

}  // namespace app::modals::analyze_all
