/*
 * Copies the export options out of the settings and turns a plan's length into text; the plan form
 * of `duration_text` sums the frames and leaves the formatting to the frame form.
 */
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

std::uint64_t total_frames(std::span<const BouncePlanEntry> plan) {
  std::uint64_t total = 0;
  for (const BouncePlanEntry& entry : plan) total = core::saturating_add(total, entry.frames);
  return total;
}

std::string duration_text(std::uint64_t frames, std::optional<std::uint32_t> sample_rate) {
  // No rate and a rate of 0 become one case, so the division below never has a zero divisor. For
  // example, 5,733,000 frames at 44,100 are 130 seconds, shown as "2:10".
  const std::uint32_t rate = sample_rate.value_or(0) != 0 ? *sample_rate : kFallbackSampleRate;
  const std::uint64_t seconds = frames / rate;
  return fmt::format("{}:{:02}", seconds / 60, seconds % 60);
}

std::string duration_text(std::span<const BouncePlanEntry> plan, std::optional<std::uint32_t> sample_rate) {
  return duration_text(total_frames(plan), sample_rate);
}

}  // namespace app
