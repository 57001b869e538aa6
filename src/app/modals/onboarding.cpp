/*
 * Ends the tutorial by changing the overlay and the settings flags in memory first and writing
 * them to disk afterwards, so a failed save costs only the persistence: the analytics event and
 * the status line still follow.
 */
#include "app/modals/onboarding.hpp"

#include "analytics/event/analytics_event.hpp"
#include "analytics/service/service.hpp"
#include "logging/log.hpp"

namespace app::modals::onboarding {
namespace {

constexpr logging::Logger kConfigLog{"velko_sampler::settings::config"};

}  // namespace

void dismiss_onboarding(AppState& state, const fs::FileSystem& files) {
  AppUiState& ui = state.ui;
  ui.show_onboarding = false;
  ui.settings.onboarding.active = false;
  ui.settings.onboarding.dismissed = true;
  if (auto saved = ui.settings.save(files); !saved) {
    kConfigLog.warn("Failed to save config: {}", saved.error().full_message());
  }
  analytics::service::track(analytics::event::AnalyticsEvent("onboarding_dismissed"));
  ui.status = "Onboarding dismissed - access from settings to restart";
}

}  // namespace app::modals::onboarding
