/*
 * Carries out the steps that end the program, in one order for a normal quit and a shorter one
 * after an error. Both try the save before the parts are released, keep a save error as a value
 * while the release goes on, and print it last, when the terminal is back.
 */
#include "app/shutdown.hpp"

#include <optional>
#include <string>
#include <utility>

#include "analytics/event/analytics_event.hpp"

namespace app::shutdown {
namespace {

// The save of both paths; the error is kept for after the restore.
std::optional<core::Error> save_unless_skipped(ShutdownParts& parts) {
  // A skipped save looks like a successful one to the caller, so no warning follows.
  if (parts.state().ui.skip_save) return std::nullopt;
  auto saved = parts.save_state();
  if (saved) return std::nullopt;
  return std::move(saved).error();
}

void release_everything(ShutdownParts& parts) {
  parts.release_main_loop();
  parts.release_midi_service();
  parts.release_state();
  parts.restore_terminal();
}

void warn_about(const std::optional<core::Error>& save_error, const ShutdownSeams& seams) {
  // Calling an empty std::function would throw, so without a printer the warning is dropped.
  if (!save_error || !seams.print_warning) return;
  seams.print_warning(std::string(kSaveWarning).append(save_error->full_message()));
}

}  // namespace

void shut_down(ShutdownParts& parts, const ShutdownSeams& seams) {
  parts.stop_input();
  parts.stop_signal_watcher();
  // Read before release_everything, which gives the state up.
  if (parts.state().ui.login_modal) {
    analytics::service::track_anonymous(analytics::event::AnalyticsEvent("login_abandoned").with_context());
  }
  analytics::service::track_anonymous(analytics::event::AnalyticsEvent("app_quit").with_context());
  const std::optional<core::Error> save_error = save_unless_skipped(parts);
  // Before the log export and the analytics quit: a job may still log.
  if (seams.stop_background_jobs) seams.stop_background_jobs();
  if (seams.shut_down_log_export) seams.shut_down_log_export();
  analytics::service::quit(seams.sleep);
  release_everything(parts);
  warn_about(save_error, seams);
}

// A failed save is only printed; the error passed in is returned unchanged.
core::Error shut_down_after_error(ShutdownParts& parts, core::Error error, const ShutdownSeams& seams) {
  parts.stop_input();
  parts.stop_signal_watcher();
  const std::optional<core::Error> save_error = save_unless_skipped(parts);
  if (seams.stop_background_jobs) seams.stop_background_jobs();
  release_everything(parts);
  warn_about(save_error, seams);
  return error;
}

}  // namespace app::shutdown
