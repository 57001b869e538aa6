#include "app/bounce_modal.hpp"

#include <fmt/format.h>

#include "core/saturating.hpp"

namespace app {

void BounceModalState::copy_options_from(const settings::BounceConfig& bounce) {
  export_master = bounce.export_master;
  export_channels = bounce.export_channels;
  export_wav = bounce.export_wav;
  generate_video = bounce.generate_video;
  open_folder_after = bounce.open_folder_after;
}

std::string duration_text(std::span<const BounceSceneEntry> scenes, std::optional<std::uint32_t> sample_rate) {
  std::uint64_t total = 0;
  for (const BounceSceneEntry& entry : scenes) total = core::saturating_add(total, entry.length_samples);
  const std::uint32_t rate = sample_rate.value_or(0) != 0 ? *sample_rate : kFallbackSampleRate;
  const std::uint64_t seconds = total / rate;
  return fmt::format("{}:{:02}", seconds / 60, seconds % 60);
}

}  // namespace app
