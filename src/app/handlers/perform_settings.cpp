/*
 * Writes the settings out and turns a failure into a log line and an analytics error; the caller
 * gets no result and carries on with the settings in memory.
 */
#include "app/handlers/perform_settings.hpp"

#include "analytics/service/service.hpp"

namespace app::handlers {

void save_perform_fx_settings(const settings::SettingsConfig& settings, const fs::FileSystem& files,
                              const logging::Logger& log, std::string_view failure) {
  const core::Result<void> saved = settings.save(files);
  if (saved) return;
  log.warn("{}: {}", failure, saved.error().full_message());
  analytics::service::capture_error(saved.error(), "PerformFxConfigSaveError", "perform_fx");
}

}  // namespace app::handlers
