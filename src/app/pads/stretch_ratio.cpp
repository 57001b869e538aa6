/*
 * Works out how far a pad's sample must be stretched to fill its share of the loop cycle, and
 * which multiple lies nearest to a given length ratio. Both calculate_stretch_ratio overloads feed
 * stretch_ratio_for and differ only in where the decoded audio comes from. An empty result means
 * that no stretch applies.
 */
#include "app/pads/stretch_ratio.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <limits>

#include "app/playback_port.hpp"
#include "app/state.hpp"
#include "core/saturating.hpp"
#include "playback/service.hpp"

namespace app::pads {
namespace {

// Ratios closer to 1 than this count as no stretch: 1.005 is dropped, 1.02 is kept.
constexpr float kNoStretchBand = 0.01f;

using mixer::SyncMultiple;

// Ascending order matters: nearest_sync_multiple starts from the first entry and keeps the earlier
// one on a tie.
constexpr std::array<SyncMultiple, 9> kMultiples{SyncMultiple::X0_0625, SyncMultiple::X0_125, SyncMultiple::X0_25,
                                                 SyncMultiple::X0_5,    SyncMultiple::X1,     SyncMultiple::X2,
                                                 SyncMultiple::X4,      SyncMultiple::X8,     SyncMultiple::X16};

}  // namespace

std::optional<float> sample_seconds(const audio::decode::DecodedAudio& decoded,
                                    const std::optional<trim::TrimPoints>& trim) {
  const float whole = std::chrono::duration<float>(decoded.duration).count();
  if (!trim) return whole;
  if (decoded.sample_rate == 0) return std::nullopt;
  const float rate = static_cast<float>(decoded.sample_rate);
  // Without a trim end the sample's full length stands in. At 48,000 Hz, a 2 s file trimmed to
  // start at frame 24,000 gives 96,000 − 24,000 = 72,000 frames, or 1.5 s.
  const std::uint64_t end = trim->end_sample.value_or(core::saturating_cast<std::uint64_t>(whole * rate));
  // An end before the start saturates to 0 frames instead of wrapping to a huge count;
  // stretch_ratio_for then rejects the zero length.
  const std::uint64_t frames = core::saturating_sub(end, trim->start_sample.value_or(0));
  return static_cast<float>(frames) / rate;
}

std::optional<float> stretch_ratio_for(std::size_t pad, const audio::decode::DecodedAudio* decoded,
                                       const std::optional<trim::TrimPoints>& trim, const loops::LoopManager& loops,
                                       const mixer::MixerState& mixer) {
  // A pad beyond the last channel uses the last channel's settings, which keeps the index in
  // range.
  const mixer::ChannelMix& channel = mixer.channels[std::min<std::size_t>(pad, mixer::kChannelCount - 1)];
  const std::optional<float> factor = mixer::factor(channel.sync);
  if (!factor || !loops.master_slot()) return std::nullopt;
  if (loops.default_cycle_length() == 0 || loops.sample_rate() == 0 || decoded == nullptr) return std::nullopt;
  const std::optional<float> seconds = sample_seconds(*decoded, trim);
  if (!seconds || !(*seconds > 0.0f)) return std::nullopt;

  const float cycle_seconds =
      static_cast<float>(loops.default_cycle_length()) / static_cast<float>(loops.sample_rate());
  // Target length over sample length, scaled by the pitch. With a 2 s cycle, factor 2, pitch 0 and
  // a 5 s sample this is 4 ÷ 5 = 0.8; pitch 0.5 raises it to 1.2.
  const float ratio = (1.0f + channel.pitch) * (cycle_seconds * *factor) / *seconds;
  if (!std::isfinite(ratio) || std::fabs(ratio - 1.0f) < kNoStretchBand) return std::nullopt;
  return ratio;
}

std::optional<float> calculate_stretch_ratio(std::size_t pad, const std::filesystem::path& path,
                                             const std::optional<trim::TrimPoints>& trim, const AppState& state) {
  return stretch_ratio_for(pad, state.services.playback->get_decoded(path), trim, state.services.loops,
                           state.services.mixer);
}

std::optional<float> calculate_stretch_ratio(std::size_t pad, const std::filesystem::path& path,
                                             const std::optional<trim::TrimPoints>& trim, const AppState& state,
                                             const PlaybackPort& playback) {
  return stretch_ratio_for(pad, playback.get_decoded(path), trim, state.services.loops, state.services.mixer);
}

SyncMultiple nearest_sync_multiple(float ratio) {
  constexpr float kSmallest = std::numeric_limits<float>::min();
  // Zero, negative and NaN ratios become the smallest normal float, so the logarithm stays finite
  // and the smallest multiple wins.
  const float log_ratio = std::log(std::isnan(ratio) ? kSmallest : std::max(ratio, kSmallest));
  SyncMultiple best = kMultiples.front();
  float best_distance = std::numeric_limits<float>::infinity();
  for (const SyncMultiple multiple : kMultiples) {
    // Distances are taken between logarithms, so halving and doubling count as equally far.
    // Between factors 1 and 2, a ratio of 1.45 goes to 2 (0.32 against 0.37), although it is
    // closer to 1 by subtraction.
    const float distance = std::fabs(log_ratio - std::log(*mixer::factor(multiple)));
    if (distance < best_distance) {
      best = multiple;
      best_distance = distance;
    }
  }
  return best;
}

}  // namespace app::pads
