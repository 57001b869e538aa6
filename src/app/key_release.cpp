/*
 * Decides on a key release whether the effect started under that key ends or stays on. The held
 * entry, found by key name, gives the mode and the press time; the active-effect map gives the
 * preset to release. Ending an effect clears both records first, then sends the command to the
 * audio side and tracks the event.
 */
#include "app/key_release.hpp"

#include <chrono>
#include <string>
#include <utility>

#include "analytics/event/analytics_event.hpp"
#include "analytics/service/service.hpp"
#include "app/key_name.hpp"
#include "logging/log.hpp"

namespace app {
namespace {

constexpr logging::Logger kLog{"velko_sampler::app::key_release"};

}  // namespace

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
      // The comparison is strict: with a threshold of, say, 200 ms, a release after 199 ms latches
      // and one after 200 ms ends the effect.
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
  // key_name is used again below, so it must not view text owned by the entry removed here;
  // handle_key_release passes its own string.
  state.ui.held_fx_keys.remove(key_name);
  const auto active = state.ui.active_fx.find(key_name);
  if (active == state.ui.active_fx.end()) return;
  // The id is taken out before erase destroys the map's string, and it is sent before tracking
  // moves it away.
  std::string preset_id = std::move(active->second);
  state.ui.active_fx.erase(active);

  send_fx_release(state, preset_id);
  analytics::service::track(analytics::event::AnalyticsEvent("perform_effect_released")
                                .prop("preset_id", std::move(preset_id))
                                .prop("key", key_name)
                                .prop("bank", state.ui.fx_bank_b ? "B" : "A"));
}

}  // namespace app

namespace app {

void send_fx_release(AppState& state, std::string_view preset_id) {
  if (!state.services.fx_command_tx) return;
  const auto id = perform_fx::PresetId::from(preset_id);
  if (!id) {
    kLog.warn("Failed to send FX Release command: preset id longer than 63 bytes");
    return;
  }
  // Fails only when the audio side has gone.
  if (!state.services.fx_command_tx->send(perform_fx::FxRelease{*id})) {
    kLog.warn("Failed to send FX Release command: the audio output has closed its end");
  }
}

}  // namespace app
