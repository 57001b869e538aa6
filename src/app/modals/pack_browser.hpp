#pragma once
// The pack browser's controller: opening it (installed packs at once, the
// storage server's offer when the index arrives), starting a download run,
// the interface tick's reactions to the index, the progress and the result,
// and the actions on an installed pack (open it in the file browser for the
// waiting pad, uninstall it, read its licence). Main thread.

#include <vector>

#include "app/state.hpp"
#include "packs/index.hpp"

namespace app::modals::pack_browser {

// Opens the browser (replacing an open one) and starts the index fetch; the
// caller navigates to "/packs". A fetch that cannot start is kept as the
// index failure "Failed to start pack index fetch: {}".
void open_pack_browser(AppState& state, bool from_settings);

// Starts a run of `packs` in this order. Refused with the status "A pack
// download is already running" while an earlier run (perhaps of a closed
// browser) still goes; a thread that cannot start ends the run at once
// with the failure ("infrastructure", "Failed to start download: {}").
void start_download(AppState& state, std::vector<packs::PackInfo> packs);

// Tick step 6: the index, then the latest progress, then the result.
void pump_factory_packs(AppState& state);

// The highlighted installed pack: into the file browser for the waiting pad
// (closing the browser), uninstalled, or its licence opened.
void open_in_file_browser(AppState& state);
void uninstall_highlighted(AppState& state);
void open_license(AppState& state);

// The settings row's figure: the installed packs now.
void refresh_pack_count(AppState& state);

}  // namespace app::modals::pack_browser
