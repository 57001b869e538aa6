/*
 * Finds presets by scanning the constant table and names their categories; both lookups share one
 * search, so they agree.
 */
#include "perform_fx/presets.hpp"

namespace perform_fx::presets {

std::string_view label(FxPresetCategory category) {
  const auto index = static_cast<std::size_t>(category);
  // A number beyond the enum gets the first label instead of an out-of-range read.
  return index < kFxPresetCategoryLabels.size() ? kFxPresetCategoryLabels[index] : kFxPresetCategoryLabels[0];
}

std::optional<std::size_t> preset_index(std::string_view id) {
  for (std::size_t i = 0; i < BUILT_IN_PRESETS.size(); ++i) {
    if (BUILT_IN_PRESETS[i].id == id) return i;
  }
  return std::nullopt;
}

const FxPreset* preset_by_id(std::string_view id) {
  const std::optional<std::size_t> index = preset_index(id);
  return index ? &BUILT_IN_PRESETS[*index] : nullptr;
}

}  // namespace perform_fx::presets
