/*
 * Handles the keys of the bindings editor in two phases, told apart by the editor state's
 * editing_key. The first accepted key names the binding and moves the editor on; from then on keys
 * change the preset, division and settings held in the editor state, and the configuration stays
 * untouched until Enter or 's'. Those two write into the active profile, save the settings and
 * send an analytics event. Enter and Esc also drop the editor state, so nothing may use a
 * reference to it after close.
 */
#include "app/handlers/modals/edit_bindings.hpp"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "analytics/event/analytics_event.hpp"
#include "analytics/service/service.hpp"
#include "app/handlers/perform_settings.hpp"
#include "app/key_name.hpp"
#include "perform_fx/presets.hpp"

namespace app::handlers::modals {
namespace {

using app::modals::edit_bindings::EditBindingsState;
using app::modals::edit_bindings::kDivisionColumn;
using app::modals::edit_bindings::kPresetColumn;
using app::modals::edit_bindings::kSettingsColumn;
using app::modals::edit_bindings::kSettingsRowCount;
using app::modals::edit_bindings::SettingsRow;
using analytics::event::AnalyticsEvent;
using term::KeyCodeKind;

constexpr logging::Logger kLog{"velko_sampler::app::handlers::modals::edit_bindings"};
// Attack and release move in these steps between 0 and kEnvelopeMaxMs, both in milliseconds.
constexpr std::uint32_t kEnvelopeStepMs = 10;
constexpr std::uint32_t kEnvelopeMaxMs = 500;
// F1 and F2 fall below this and are ignored in the choosing phase.
constexpr std::uint8_t kFirstBindableFunctionKey = 3;

void send(AnalyticsEvent event) { analytics::service::track(std::move(event).with_context()); }

// Destroys the editor state, so callers copy what they need from it first and call this last.
void close(AppState& state) {
  state.ui.edit_bindings.reset();
  state.location.back();
}

// Characters that the PERFORM tab keeps for itself (digits, space, the
// settings and help keys, its own letters) or that Tab stands for. The test
// is on the character as typed: 'B' is accepted and edits "b".
bool is_reserved_character(char32_t c) {
  if (c >= U'0' && c <= U'9') return true;
  switch (c) {
    case U' ':
    case U',':
    case U'?':
    case U'b':
    case U'e':
    case U'k':
    case U'p':
    case U'q':
    case U'\t':
      return true;
    default:
      return false;
  }
}

// The key name a choosing-phase key edits; none for keys that do nothing.
std::optional<std::string> chosen_key_name(const term::KeyCode& code) {
  // The reserved test sees the typed character and the name is lowered afterwards. A typed 'b' is
  // refused, while 'x' and 'X' both edit "x".
  if (code.kind() == KeyCodeKind::Char && !is_reserved_character(code.value())) {
    return lower_case_name(code.value());
  }
  if (code.kind() == KeyCodeKind::F && code.value() >= kFirstBindableFunctionKey) {
    return function_key_name(static_cast<std::uint8_t>(code.value()));
  }
  return std::nullopt;
}

void cancel(AppState& state) {
  send(AnalyticsEvent("edit_bindings_cancelled"));
  close(state);
}

// The active profile's bank that the keys use, after ensuring a profile;
// null when the active id names no profile.
std::vector<perform_fx::KeyBinding>* active_bank(perform_fx::PerformFxConfig& config) {
  // The result points into the profile held by the configuration, so it must not be kept across a
  // change to the list of profiles.
  perform_fx::PerformFxProfile* profile = config.active_profile();
  if (profile == nullptr) return nullptr;
  return config.active_bank == perform_fx::FxBank::B ? &profile->bank_b : &profile->bank_a;
}

void save_binding(AppState& state, const fs::FileSystem& files) {
  // A copy, since the analytics event still reads it after the bank has taken its own.
  const perform_fx::KeyBinding binding = state.ui.edit_bindings->binding_to_save();
  perform_fx::PerformFxConfig& config = state.ui.settings.perform_fx;
  config.ensure_default_profile();
  if (std::vector<perform_fx::KeyBinding>* bank = active_bank(config)) {
    // Replacing the entry with the same key keeps a second binding for that key from being added;
    // a new key goes to the end, so the order of the others stays as it was.
    const auto same_key = std::find_if(bank->begin(), bank->end(),
                                       [&](const perform_fx::KeyBinding& b) { return b.key == binding.key; });
    if (same_key != bank->end()) {
      *same_key = binding;
    } else {
      bank->push_back(binding);
    }
  }
  // Saved even when no profile took the binding: the default profile may
  // just have been made.
  save_perform_fx_settings(state.ui.settings, files, kLog, "Failed to save config after binding edit");
  AnalyticsEvent event = AnalyticsEvent("perform_binding_edited")
                             .prop("key", binding.key)
                             .prop("preset_id", binding.preset_id)
                             .prop("division", perform_fx::label(binding.division))
                             .prop("quantize", perform_fx::label(binding.quantize))
                             .prop("engagement", perform_fx::label(binding.engagement))
                             .prop("bank", perform_fx::label(config.active_bank));
  // Set through properties() so that a missing profile id is recorded as an explicit null and not
  // left out.
  event.properties()["profile_id"] =
      config.active_profile_id ? nlohmann::json(*config.active_profile_id) : nlohmann::json(nullptr);
  send(std::move(event));
  close(state);
}

// Adds the preset in two places: the active profile, which is saved, and the editor's own list,
// which the preset column shows. The editor stays open and its binding is still unsaved until
// Enter.
void create_custom_preset(AppState& state, const fs::FileSystem& files) {
  EditBindingsState& editor = *state.ui.edit_bindings;
  perform_fx::CustomPreset preset = editor.custom_preset_to_create();
  perform_fx::PerformFxConfig& config = state.ui.settings.perform_fx;
  config.ensure_default_profile();
  if (perform_fx::PerformFxProfile* profile = config.active_profile()) profile->custom_presets.push_back(preset);
  save_perform_fx_settings(state.ui.settings, files, kLog, "Failed to save config after custom preset creation");
  AnalyticsEvent event =
      AnalyticsEvent("custom_preset_saved").prop("preset_name", preset.name).prop("base_preset_id", preset.base_preset_id);
  // Its defaults are the editor's values, so selecting it changes nothing
  // else.
  editor.custom_presets.push_back(std::move(preset));
  // Preset indices count the built-in presets first and the custom ones after them. With N
  // built-ins, the first custom preset gets N + 1 - 1 = N, the one just appended.
  editor.preset_index = perform_fx::presets::kBuiltInPresetCount + editor.custom_presets.size() - 1;
  send(std::move(event));
}

// Clamped at the top: 490 becomes 500, and 495 also becomes 500 instead of 505.
std::uint32_t step_up(std::uint32_t ms) { return std::min(ms + kEnvelopeStepMs, kEnvelopeMaxMs); }
// The values are unsigned, so the comparison comes before the subtraction: 25 becomes 15, while 10
// or 7 becomes 0 instead of wrapping to a huge number.
std::uint32_t step_down(std::uint32_t ms) { return ms > kEnvelopeStepMs ? ms - kEnvelopeStepMs : 0; }

// In the preset and division columns Right moves the focus. In the settings column it depends on
// the row: Attack and Release grow and keep the focus, the other rows pass it round to the preset
// column. Tab is therefore the way to leave an Attack or Release row sideways.
void right(EditBindingsState& editor) {
  if (editor.focus_column != kSettingsColumn) {
    editor.focus_column = static_cast<std::uint8_t>(editor.focus_column + 1);
    return;
  }
  switch (editor.selected_settings_row()) {
    case SettingsRow::Attack: editor.attack_ms = step_up(editor.attack_ms); return;
    case SettingsRow::Release: editor.release_ms = step_up(editor.release_ms); return;
    default: editor.focus_column = kPresetColumn; return;
  }
}

// The mirror of right: the first two columns move the focus, with the preset column wrapping to
// the settings, and the switch below is reached from the settings column.
void left(EditBindingsState& editor) {
  switch (editor.focus_column) {
    case kPresetColumn: editor.focus_column = kSettingsColumn; return;
    case kDivisionColumn: editor.focus_column = kPresetColumn; return;
    default: break;
  }
  switch (editor.selected_settings_row()) {
    case SettingsRow::Attack: editor.attack_ms = step_down(editor.attack_ms); return;
    case SettingsRow::Release: editor.release_ms = step_down(editor.release_ms); return;
    default: editor.focus_column = kDivisionColumn; return;
  }
}

// One step up (-1) or down (+1) in the focused column, wrapping around.
void move(EditBindingsState& editor, bool down) {
  // Going up tests for 0 before subtracting because the values are unsigned. With a count of 4,
  // down from 3 gives 0 and up from 0 gives 3.
  const auto wrap = [down](std::size_t value, std::size_t count) {
    return down ? (value + 1) % count : (value == 0 ? count - 1 : value - 1);
  };
  switch (editor.focus_column) {
    case kPresetColumn:
      // An index past the end is first pulled back to the last preset, so the step starts from an
      // existing entry. The defaults are loaded after the index changes, since they belong to the
      // newly selected preset; they replace the values set by hand before.
      editor.preset_index = wrap(std::min(editor.preset_index, editor.preset_count() - 1), editor.preset_count());
      editor.load_selected_defaults();
      return;
    case kDivisionColumn:
      editor.division = wrap(static_cast<std::size_t>(editor.selected_division()), perform_fx::kFxDivisionCount);
      return;
    default:
      // The remainder brings the stored row into range before the step, as the clamp does for
      // presets.
      editor.settings_row = static_cast<std::uint8_t>(wrap(editor.settings_row % kSettingsRowCount, kSettingsRowCount));
      return;
  }
}

void editing_key(const term::KeyEvent& key, AppState& state, const fs::FileSystem& files) {
  EditBindingsState& editor = *state.ui.edit_bindings;
  switch (key.code.kind()) {
    case KeyCodeKind::Esc: cancel(state); return;
    case KeyCodeKind::Enter: save_binding(state, files); return;
    case KeyCodeKind::Tab: editor.focus_column = static_cast<std::uint8_t>((editor.focus_column + 1) % 3); return;
    case KeyCodeKind::Right: right(editor); return;
    case KeyCodeKind::Left: left(editor); return;
    case KeyCodeKind::Up: move(editor, false); return;
    case KeyCodeKind::Down: move(editor, true); return;
    default: break;
  }
  // Reached just for keys the switch did not take; those other than 's' do nothing in this phase.
  if (key.code.is_char(U's')) create_custom_preset(state, files);
}

}  // namespace

void edit_bindings(const term::KeyEvent& key, AppState& state, const fs::FileSystem& files) {
  if (!state.ui.edit_bindings) {
    state.location.back();
    return;
  }
  // Decided before Esc and the key names, because in the editing phase a letter such as 's' is a
  // command and no longer the name of a key to bind.
  if (state.ui.edit_bindings->editing_key) {
    editing_key(key, state, files);
    return;
  }
  if (key.code.kind() == KeyCodeKind::Esc) {
    cancel(state);
    return;
  }
  if (std::optional<std::string> name = chosen_key_name(key.code)) {
    state.ui.edit_bindings->transition_to_editing(std::move(*name));
  }
}

}  // namespace app::handlers::modals
