/*
 * Holds the choices made in the bindings editor and turns them into the key binding or custom
 * preset to store. Built-in and custom presets share one index, with the custom ones following the
 * built-ins, and each lookup splits that index again. transition_to_editing fills the fields from
 * an existing binding, load_selected_defaults from the selected preset, and the two builders at
 * the end read them back. The bindings and the custom preset list must be set before a key is
 * chosen, since the transition searches both.
 */
#include "app/modals/edit_bindings.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "perform_fx/presets.hpp"

namespace app::modals::edit_bindings {
namespace {

using perform_fx::presets::BUILT_IN_PRESETS;

// The border in the shared index: below it lies a built-in preset, from it on a custom one.
constexpr std::size_t kBuiltInCount = perform_fx::presets::kBuiltInPresetCount;
constexpr std::string_view kUnknownBaseName = "Custom";

// The five defaults of a built-in or custom preset into the editor.
template <typename Preset>
void load_defaults(EditBindingsState& editor, const Preset& preset) {
  // The editor keeps the division as a plain index, which selected_division turns back into the
  // enum.
  editor.division = static_cast<std::size_t>(preset.division);
  editor.quantize = preset.quantize;
  editor.engagement = preset.engagement;
  editor.attack_ms = preset.attack_ms;
  editor.release_ms = preset.release_ms;
}

// The editor's values into a binding or a custom preset, target Master.
template <typename Record>
void store_values(const EditBindingsState& editor, Record& record) {
  record.division = editor.selected_division();
  record.quantize = editor.quantize;
  record.engagement = editor.engagement;
  record.attack_ms = editor.attack_ms;
  record.release_ms = editor.release_ms;
  record.target = perform_fx::FxTarget::Master;
  record.wet_override = editor.wet_override;
}

}  // namespace

EditBindingsState EditBindingsState::new_with_custom(std::vector<perform_fx::CustomPreset> custom_presets) {
  EditBindingsState state;
  state.custom_presets = std::move(custom_presets);
  return state;
}

void EditBindingsState::set_active_bindings(std::vector<perform_fx::KeyBinding> bindings) {
  active_bindings = std::move(bindings);
}

void EditBindingsState::transition_to_editing(std::string key) {
  // Without a binding for the key this block is skipped, and the current values become the
  // starting point for the new one.
  if (const perform_fx::KeyBinding* binding = perform_fx::find_binding(active_bindings, key)) {
    const auto custom = std::find_if(custom_presets.begin(), custom_presets.end(),
                                     [&](const perform_fx::CustomPreset& p) { return p.id == binding->preset_id; });
    if (custom != custom_presets.end()) {
      // With 23 built-in presets, the custom preset at position 2 gets index 25.
      preset_index = kBuiltInCount + static_cast<std::size_t>(custom - custom_presets.begin());
    } else {
      preset_index = perform_fx::presets::preset_index(binding->preset_id).value_or(0);
    }
    division = static_cast<std::size_t>(binding->division);
    engagement = binding->engagement;
    quantize = binding->quantize;
    attack_ms = binding->attack_ms;
    release_ms = binding->release_ms;
    wet_override = binding->wet_override;
  }
  // The key is moved only here, after the search above has used it.
  editing_key = std::move(key);
}

std::size_t EditBindingsState::preset_count() const { return kBuiltInCount + custom_presets.size(); }

std::string EditBindingsState::selected_preset_id() const {
  if (preset_index < kBuiltInCount) return std::string(BUILT_IN_PRESETS[preset_index].id);
  // The early return above keeps this unsigned subtraction from wrapping below zero; the size
  // check then covers an index past the list.
  const std::size_t custom = preset_index - kBuiltInCount;
  return custom < custom_presets.size() ? custom_presets[custom].id : std::string();
}

std::string EditBindingsState::selected_base_id() const {
  if (preset_index < kBuiltInCount) return std::string(BUILT_IN_PRESETS[preset_index].id);
  const std::size_t custom = preset_index - kBuiltInCount;
  return custom < custom_presets.size() ? custom_presets[custom].base_preset_id : std::string();
}

void EditBindingsState::load_selected_defaults() {
  if (preset_index < kBuiltInCount) {
    load_defaults(*this, BUILT_IN_PRESETS[preset_index]);
    return;
  }
  const std::size_t custom = preset_index - kBuiltInCount;
  if (custom < custom_presets.size()) load_defaults(*this, custom_presets[custom]);
}

perform_fx::FxDivision EditBindingsState::selected_division() const {
  // The range check comes before the cast, so an index outside the enum yields the default
  // division instead of an invalid value.
  return division < perform_fx::kFxDivisionCount ? static_cast<perform_fx::FxDivision>(division)
                                                 : perform_fx::kDefaultDivision;
}

SettingsRow EditBindingsState::selected_settings_row() const {
  return settings_row < kSettingsRowCount ? static_cast<SettingsRow>(settings_row) : SettingsRow::Engagement;
}

perform_fx::KeyBinding EditBindingsState::binding_to_save() const {
  perform_fx::KeyBinding binding;
  // The key is empty if this is called before one was chosen.
  binding.key = editing_key.value_or(std::string());
  binding.preset_id = selected_preset_id();
  store_values(*this, binding);
  return binding;
}

perform_fx::CustomPreset EditBindingsState::custom_preset_to_create() const {
  // A custom preset passes on its own base id, so a preset derived from it is numbered with its
  // siblings and not nested below it.
  const std::string base_id = selected_base_id();
  const perform_fx::presets::FxPreset* base = perform_fx::presets::preset_by_id(base_id);
  const std::string_view base_name = base != nullptr ? base->name : kUnknownBaseName;
  const auto same_base = std::count_if(custom_presets.begin(), custom_presets.end(),
                                       [&](const perform_fx::CustomPreset& p) { return p.base_preset_id == base_id; });
  // With two presets of the same base in the list, the new one gets number 3: its id ends in "_3"
  // and its name in "#3".
  const std::size_t number = static_cast<std::size_t>(same_base) + 1;
  perform_fx::CustomPreset preset;
  preset.id = fmt::format("custom_{}_{}", base_id, number);
  preset.name = fmt::format("{} #{}", base_name, number);
  preset.base_preset_id = base_id;
  store_values(*this, preset);
  return preset;
}

}  // namespace app::modals::edit_bindings
