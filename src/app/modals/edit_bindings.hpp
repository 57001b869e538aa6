#pragma once
// The bindings editor's state: the dialog on "/edit-bindings" that assigns a
// performance-effect preset, with its timing and envelope, to one key of the
// PERFORM tab, and derives custom presets from the built-in ones. It works
// on the active bank of the active profile.
//
// Two phases: choosing (no editing key; the next key pressed is the one to
// edit) and editing (a key is chosen; the preset, division and options are
// picked and Enter saves). One dialog edits one key. The PERFORM key `e`
// builds the state; the dialog's key handler
// (app/handlers/modals/edit_bindings.hpp) changes it; the frame draws it.
// Main thread.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "perform_fx/config.hpp"

namespace app::modals::edit_bindings {

// The rows of the settings column, in order.
enum class SettingsRow : std::uint8_t { Engagement = 0, Quantize, Attack, Release, Target };
inline constexpr std::uint8_t kSettingsRowCount = 5;

// The columns, in focus order.
inline constexpr std::uint8_t kPresetColumn = 0;
inline constexpr std::uint8_t kDivisionColumn = 1;
inline constexpr std::uint8_t kSettingsColumn = 2;

struct EditBindingsState {
  // A copy of the active profile's custom presets when the dialog opened,
  // with the presets made in the dialog appended.
  std::vector<perform_fx::CustomPreset> custom_presets;
  // A copy of the active bindings when the dialog opened; only read, to find
  // the chosen key's binding.
  std::vector<perform_fx::KeyBinding> active_bindings;
  std::optional<std::string> editing_key;  // none in the choosing phase
  std::optional<float> wet_override;
  // 0 to 22: the built-in preset at that position; 23 + i: custom preset i.
  std::size_t preset_index = 0;
  std::size_t division = static_cast<std::size_t>(perform_fx::FxDivision::Div1_8);  // index into FxDivision
  std::uint32_t attack_ms = 30;
  std::uint32_t release_ms = 80;
  perform_fx::FxEngagement engagement = perform_fx::FxEngagement::Intelligent;
  perform_fx::FxQuantize quantize = perform_fx::FxQuantize::Off;
  std::uint8_t focus_column = kPresetColumn;  // 0 presets, 1 division, 2 settings
  std::uint8_t settings_row = 0;              // a SettingsRow

  // A state in the choosing phase with the initial values (those of the
  // first built-in preset) and the given custom presets.
  static EditBindingsState new_with_custom(std::vector<perform_fx::CustomPreset> custom_presets);
  void set_active_bindings(std::vector<perform_fx::KeyBinding> bindings);
  // Enters the editing phase for `key`: when the active bindings hold the
  // key (exactly), its preset (the first custom preset with its id, else
  // the built-in one, else index 0), division, engagement, quantize,
  // attack, release and wet override are taken; otherwise the values stay.
  void transition_to_editing(std::string key);

  // 23 plus the number of custom presets.
  std::size_t preset_count() const;
  // The selected preset's id: the built-in or custom preset's id; empty when
  // the index is past the list.
  std::string selected_preset_id() const;
  // The id a custom preset made from the selection derives from: the
  // built-in id, or a custom preset's base id; empty past the list.
  std::string selected_base_id() const;
  // Loads the selected preset's division, quantize, engagement, attack and
  // release (never the wet override).
  void load_selected_defaults();

  perform_fx::FxDivision selected_division() const;
  SettingsRow selected_settings_row() const;

  // The binding that saving stores, and the custom preset that 's' makes
  // (numbered after those of the same base in the list).
  perform_fx::KeyBinding binding_to_save() const;
  perform_fx::CustomPreset custom_preset_to_create() const;

  friend bool operator==(const EditBindingsState&, const EditBindingsState&) = default;
};

}  // namespace app::modals::edit_bindings
