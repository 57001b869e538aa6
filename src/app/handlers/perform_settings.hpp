#pragma once
// Saving the settings after a key changed their performance-effect section
// (the bank key, the bindings editor, the profile picker). A failed save is
// logged and reported, and the change stays in memory: the next successful
// save writes it. Main thread.

#include <string_view>

#include "fs/file_system.hpp"
#include "logging/log.hpp"
#include "settings/config.hpp"

namespace app::handlers {

// Saves `settings` through `files`. On failure logs the warning
// "{failure}: {error}" to `log` and reports the error to analytics as a
// "PerformFxConfigSaveError" of the component "perform_fx".
void save_perform_fx_settings(const settings::SettingsConfig& settings, const fs::FileSystem& files,
                              const logging::Logger& log, std::string_view failure);

}  // namespace app::handlers
