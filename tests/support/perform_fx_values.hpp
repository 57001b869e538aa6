#pragma once
// Small builders of performance-effect configuration values for tests and
// fixtures: a key binding and a custom preset with the defaults of every
// field not named.

#include <string>
#include <utility>

#include "perform_fx/config.hpp"

namespace test_support {

inline perform_fx::KeyBinding fx_binding(std::string key, std::string preset_id,
                                         perform_fx::FxEngagement engagement = perform_fx::FxEngagement::Intelligent) {
  perform_fx::KeyBinding binding;
  binding.key = std::move(key);
  binding.preset_id = std::move(preset_id);
  binding.engagement = engagement;
  return binding;
}

inline perform_fx::CustomPreset fx_custom_preset(std::string id, std::string base_preset_id, std::string name) {
  perform_fx::CustomPreset preset;
  preset.id = std::move(id);
  preset.name = std::move(name);
  preset.base_preset_id = std::move(base_preset_id);
  return preset;
}

}  // namespace test_support
