/*
 * Sets the sync of each pad that holds a newly analysed loop. The loop's length comes from its
 * tempo and bar count rather than from decoded frames, and is divided by the master cycle's length
 * to choose the multiple.
 */
#include "app/pads/auto_sync.hpp"

#include <optional>

#include "app/pads/stretch_ratio.hpp"
#include "app/services.hpp"
#include "core/path.hpp"
#include "logging/log.hpp"

namespace app::pads {
namespace {

constexpr logging::Logger kLog{"velko_sampler::app::pads"};

// The loop's length in seconds, when its tempo and bars give one.
std::optional<double> loop_seconds(const audio::loop_detect::LoopAnalysis& analysis) {
  if (!analysis.bpm || !analysis.bars || !(*analysis.bpm > 0.0)) return std::nullopt;
  // Counts four beats to a bar: 2 bars at 120 BPM last 2 × 4 × 60 ÷ 120 = 4 seconds.
  return static_cast<double>(*analysis.bars) * 4.0 * 60.0 / *analysis.bpm;
}

}  // namespace

bool sync_pads_to_master_loop(AppServices& services, const std::filesystem::path& path,
                              const audio::loop_detect::LoopAnalysis& analysis) {
  const loops::LoopManager& loops = services.loops;
  if (!loops.master_slot()) return false;
  const std::optional<double> sample_seconds = loop_seconds(analysis);
  const bool has_clock = loops.default_cycle_length() != 0 && loops.sample_rate() != 0;
  bool held = false;
  for (std::size_t pad = 0; pad < drum_pads::kPadCount; ++pad) {
    const std::optional<std::filesystem::path>& pad_path = services.drum_pads.pad(pad).path;
    if (!pad_path || !core::same_path(*pad_path, path)) continue;
    // Set before the tempo and clock checks, so the result is true even when no sync could be
    // chosen. The loop runs on after a match because several pads may hold the same file.
    held = true;
    if (!sample_seconds || !has_clock) continue;
    const double clock_seconds =
        static_cast<double>(loops.default_cycle_length()) / static_cast<double>(loops.sample_rate());
    const mixer::SyncMultiple multiple = nearest_sync_multiple(static_cast<float>(*sample_seconds / clock_seconds));
    services.mixer.channels[pad].sync = multiple;
    // Reading bpm and bars is valid here: sample_seconds has a value only when both do.
    kLog.info("Auto-sync pad {}: sync={} (sample {:.0f}BPM {}bar {:.1f}s, clock {:.1f}s)", pad,
              mixer::label(multiple).value_or(""), *analysis.bpm, *analysis.bars, *sample_seconds, clock_seconds);
  }
  return held;
}

}  // namespace app::pads
