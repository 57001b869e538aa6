/*
 * Turns a press of a bound key into the start or the release of an effect. The binding is looked
 * up, a repeat is swallowed, the engagement tracker chooses between start and release, and the
 * matching function sends the command and tracks an analytics event. Two tables in the interface
 * state, both keyed by key name, belong together: held_fx_keys remembers how a key is engaged,
 * active_fx which preset it started. The command channel may be absent; the tables and the events
 * then change all the same.
 */
#include "app/handlers/perform.hpp"

#include <optional>
#include <string>
#include <utility>

#include "analytics/event/analytics_event.hpp"
#include "analytics/service/service.hpp"
#include "app/key_release.hpp"
#include "logging/log.hpp"
#include "perform_fx/transport.hpp"

namespace app::handlers {
namespace {

constexpr logging::Logger kLog{"velko_sampler::app::handlers::perform"};

using perform_fx::FxEngagement;

std::string_view bank_label(const AppState& state) { return state.ui.fx_bank_b ? "B" : "A"; }

// What the engagement mode makes of a press.
enum class PressAction { Start, Release };

// Decides from the key's tracker entry and updates that entry in the same step, so it must run
// exactly once per press. With AlwaysToggle the first press finds no entry, stores a latched one
// and starts; the second finds it, removes it and releases; the third starts again.
PressAction engage(AppState& state, std::string_view key, FxEngagement mode) {
  perform_fx::EngagementTracker& tracker = state.ui.held_fx_keys;
  const perform_fx::EngagementEntry* entry = tracker.find(key);
  switch (mode) {
    case FxEngagement::Intelligent:
      // An entry that is present but not yet latched does not release: it is overwritten with a
      // new press time and the effect starts again.
      if (entry != nullptr && entry->latched) {
        tracker.remove(key);
        return PressAction::Release;
      }
      tracker.put(std::string(key), {state.now(), false, mode});
      return PressAction::Start;
    case FxEngagement::AlwaysHold:
      tracker.put(std::string(key), {state.now(), false, mode});
      return PressAction::Start;
    case FxEngagement::AlwaysToggle:
      // Here the presence of an entry is enough, latched or not.
      if (entry != nullptr) {
        tracker.remove(key);
        return PressAction::Release;
      }
      tracker.put(std::string(key), {state.now(), true, mode});
      return PressAction::Start;
  }
  return PressAction::Start;
}

// Sends `command` when there is a sender; a failure (the audio side has
// gone) is logged as "{what}: {reason}" and otherwise changes nothing.
void send_fx(AppState& state, perform_fx::FxCommand command, std::string_view what) {
  if (!state.services.fx_command_tx) return;
  if (!state.services.fx_command_tx->send(command)) kLog.warn("{}: the audio output has closed its end", what);
}

void start_effect(AppState& state, std::string_view key, const perform_fx::KeyBinding& binding) {
  const loops::LoopManager& loops = state.services.loops;
  // The session's quantize setting overrides the binding's own; only when it is Off does the
  // binding decide.
  const perform_fx::FxQuantize quantize =
      state.ui.fx_quantize != perform_fx::FxQuantize::Off ? state.ui.fx_quantize : binding.quantize;
  // The played-frame counter is read once per press.
  const std::uint64_t now = state.services.playback ? state.services.playback->session_position() : 0;
  const std::optional<std::uint64_t> delay =
      quantized_start_delay(perform_fx::TransportClock::snapshot(loops), quantize, now);
  const perform_fx::TriggerLengths lengths =
      perform_fx::trigger_lengths(perform_fx::TransportClock::snapshot(loops), binding.division);

  // Noted before the send, so that the release can name the preset this key started even when the
  // bank or the binding has changed since.
  state.ui.active_fx.insert_or_assign(std::string(key), binding.preset_id);
  if (state.services.fx_command_tx) {
    // An id that does not fit the fixed-size form sends no command and leaves a warning; the event
    // below is tracked either way.
    if (const auto id = perform_fx::PresetId::from(binding.preset_id)) {
      send_fx(state,
              perform_fx::FxTrigger{.start_delay = delay,
                                    .preset_id = *id,
                                    .division_samples = lengths.division_samples,
                                    .capture_samples = lengths.capture_samples,
                                    .attack_ms = binding.attack_ms,
                                    .release_ms = binding.release_ms},
              "Failed to send FX Trigger command");
    } else {
      kLog.warn("Failed to send FX Trigger command: preset id longer than 63 bytes");
    }
  }
  analytics::service::track(analytics::event::AnalyticsEvent("perform_effect_triggered")
                                .prop("preset_id", binding.preset_id)
                                .prop("key", key)
                                .prop("division", perform_fx::label(binding.division))
                                .prop("quantized", delay.has_value())
                                .prop("engagement", perform_fx::label(binding.engagement))
                                .prop("bank", bank_label(state)));
}

// Ends the preset recorded for the key, and falls back to the binding's preset when nothing is
// recorded. If the key started preset X and the binding now names Y, X is released.
void release_from_press(AppState& state, std::string_view key, const perform_fx::KeyBinding& binding) {
  std::string preset_id = binding.preset_id;
  if (const auto held = state.ui.active_fx.find(key); held != state.ui.active_fx.end()) {
    // The id is moved out first, since erasing destroys the entry that `held` points to.
    preset_id = std::move(held->second);
    state.ui.active_fx.erase(held);
  }
  send_fx_release(state, preset_id);
  analytics::service::track(analytics::event::AnalyticsEvent("perform_effect_released")
                                .prop("preset_id", std::move(preset_id))
                                .prop("key", key)
                                .prop("bank", bank_label(state)));
}

}  // namespace

KeyDisposition try_perform_binding_trigger(AppState& state, std::string_view key_name, term::KeyEventKind kind) {
  const perform_fx::KeyBinding* binding =
      perform_fx::find_binding(state.ui.settings.perform_fx.active_bindings(), key_name);
  if (binding == nullptr) return KeyDisposition::not_consumed();
  // Tested after the lookup, so that a repeat of an unbound key still passes on as not consumed.
  if (kind == term::KeyEventKind::Repeat) return KeyDisposition::consumed();
  // The binding may move when the settings change; the press works on a copy.
  const perform_fx::KeyBinding pressed = *binding;
  if (engage(state, key_name, pressed.engagement) == PressAction::Release) {
    release_from_press(state, key_name, pressed);
  } else {
    start_effect(state, key_name, pressed);
  }
  return KeyDisposition::consumed();
}

void kill_all_fx(AppState& state) {
  // Zero when no status has arrived yet.
  const std::size_t active = state.ui.fx_status ? state.ui.fx_status->active.size() : 0;
  send_fx(state, perform_fx::FxKillAll{}, "Failed to send FX KillAll command");
  // Both tables are emptied together with the kill: an entry left in held_fx_keys would turn the
  // next press of a toggle key into a release of an effect that has already ended.
  state.ui.held_fx_keys.clear();
  state.ui.active_fx.clear();
  analytics::service::track(
      analytics::event::AnalyticsEvent("perform_fx_killed").prop("active_count", static_cast<std::uint64_t>(active)));
}

}  // namespace app::handlers
