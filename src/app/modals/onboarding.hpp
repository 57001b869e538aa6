#pragma once
// Leaving the tutorial: the global `,` key calls dismiss_onboarding while
// the tutorial runs; the settings dialog can restart it later. Main thread.

#include "app/state.hpp"
#include "fs/file_system.hpp"

namespace app::modals::onboarding {

// Hides the tutorial overlay, switches the tutorial off as dismissed and
// saves the settings (a failure is only logged, "Failed to save config: {}");
// analytics "onboarding_dismissed"; status "Onboarding dismissed - access
// from settings to restart".
void dismiss_onboarding(AppState& state, const fs::FileSystem& files = fs::os_file_system());

}  // namespace app::modals::onboarding
