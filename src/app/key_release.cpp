#include "app/key_release.hpp"

#include <chrono>
#include <string>
#include <utility>

#include "analytics/event/analytics_event.hpp"
#include "analytics/service/service.hpp"
#include "app/key_name.hpp"

namespace app {

void handle_key_release(AppState& state, const term::KeyEvent& key) {
  const std::optional<std::string> name = release_key_name(key.code);
  if (!name) return;
  perform_fx::EngagementEntry* entry = state.ui.held_fx_keys.find(*name);
  if (entry == nullptr) return;

  switch (entry->mode) {
    case perform_fx::FxEngagement::AlwaysToggle:
      return;
    case perform_fx::FxEngagement::AlwaysHold:
      break;
    case perform_fx::FxEngagement::Intelligent: {
      if (entry->latched) return;
      const auto threshold = std::chrono::milliseconds(state.ui.settings.perform_fx.default_threshold_ms);
      if (state.now() - entry->pressed_at < threshold) {
        // A tap: the effect keeps running until the key is pressed again.
        entry->latched = true;
        return;
      }
      break;
    }
  }
  release_held_effect(state, *name);
}

void release_held_effect(AppState& state, std::string_view key_name) {
  state.ui.held_fx_keys.remove(key_name);
  const auto active = state.ui.active_fx.find(key_name);
  if (active == state.ui.active_fx.end()) return;
  std::string preset_id = std::move(active->second);
  state.ui.active_fx.erase(active);

  if (state.services.fx_command_tx) {
    // Fails only when the audio side has gone; nothing is left to release.
    (void)state.services.fx_command_tx->send(perform_fx::FxRelease{preset_id});
  }
  analytics::service::track(analytics::event::AnalyticsEvent("perform_effect_released")
                                .prop("preset_id", std::move(preset_id))
                                .prop("key", key_name)
                                .prop("bank", state.ui.fx_bank_b ? "B" : "A"));
}

}  // namespace app
