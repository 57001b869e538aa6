/*
 * Brings the mixer's per-pad displays up to date once per call: levels, held peaks, loop restarts
 * and one column of level history. The order matters, because the history column copies the levels
 * sampled first, and restart marks are pushed before that column is recorded. One instant serves
 * the whole pass, so a peak raised in it has age zero when old peaks are released. A missing
 * player counts as every pad being silent.
 */
#include "app/channel_meters.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

#include "audio/player/audio_player.hpp"
#include "mixer/output_buffer.hpp"

namespace app::channel_meters {
namespace {

using Clock = std::chrono::steady_clock;
constexpr std::size_t kPads = kSlotCount;

bool playing(const audio::player::AudioPlayer* player, std::size_t pad) {
  return player != nullptr && player->is_pad_playing(pad);
}

void sample_pad_levels(AppState& state, audio::player::AudioPlayer* player, Clock::time_point now) {
  // Playing pads are read at most once per `kLevelRefresh` and keep their last level in between. A
  // pad that has stopped is cleared on the very next call, due or not.
  const bool due = now - state.ui.levels_refreshed_at >= kLevelRefresh;
  ::mixer::MixerState& mixer = state.services.mixer;
  for (std::size_t pad = 0; pad < kPads; ++pad) {
    // False without a player too, so the player can be used below without another null check.
    if (!playing(player, pad)) {
      state.ui.pad_levels[pad].reset();
      continue;
    }
    if (!due) continue;
    const float level = player->pad_amplitude(pad);
    state.ui.pad_levels[pad] = level;
    // Only a strictly louder level restarts the hold time; an equal one leaves the peak to expire
    // on schedule.
    if (level > mixer.peak_levels[pad]) {
      mixer.peak_levels[pad] = level;
      mixer.peak_times[pad] = now;
    }
  }
  if (due) state.ui.levels_refreshed_at = now;
}

void end_finished_chop(AppState& state, const audio::player::AudioPlayer* player) {
  // Follows the selected channel, so selecting a silent pad ends the chop mark as well.
  if (state.ui.playing_chop && !playing(player, state.services.mixer.selected_channel)) state.ui.playing_chop.reset();
}

// The length in seconds of one pass of a looping pad's sample: its trimmed
// region, stretched by the pad's current ratio and sped up by its pitch.
std::optional<double> cycle_seconds(const AppState& state, std::size_t pad, const std::filesystem::path& path) {
  const audio::decode::DecodedAudio* decoded = state.services.playback->get_decoded(path);
  if (decoded == nullptr || decoded->sample_rate == 0) return std::nullopt;
  const double rate_hz = decoded->sample_rate;
  const std::optional<trim::TrimPoints> trim = state.services.sample_types.get_trim_points(path);
  // Each trim point falls back on its own: the start to 0, the end to the decoded duration. At
  // 44,100 Hz, points 22,050 and 66,150 give 0.5 s to 1.5 s; with ratio 2 and pitch 0.25 a pass
  // lasts 1.0 * 2 / 1.25 = 1.6 s.
  const double start = trim && trim->start_sample ? static_cast<double>(*trim->start_sample) / rate_hz : 0.0;
  const double end = trim && trim->end_sample ? static_cast<double>(*trim->end_sample) / rate_hz
                                              : std::chrono::duration<double>(decoded->duration).count();
  const double ratio = state.services.playback->pad_stretch_ratios()[pad].value_or(1.0f);
  // Pitch is an offset from normal speed, so -1 would make the divisor 0; the floor of 0.1 keeps
  // it positive.
  const double speed = std::max(1.0 + static_cast<double>(state.services.mixer.channels[pad].pitch), 0.1);
  return (end - start) * ratio / speed;
}

void mark_loop_restarts(AppState& state, const audio::player::AudioPlayer* player) {
  for (std::size_t pad = 0; pad < kPads; ++pad) {
    std::uint32_t& count = state.ui.loop_cycle_counts[pad];
    const std::optional<std::filesystem::path>& path = state.services.drum_pads.pad(pad).path;
    const bool looping = path && playing(player, pad) && state.services.sample_types.get_loop_mode(*path) == true;
    if (!looping) {
      // Starting again from zero lets the next run of the loop mark its own restarts.
      count = 0;
      continue;
    }
    const std::optional<std::chrono::nanoseconds> position = player->pad_position(pad);
    const std::optional<double> cycle = cycle_seconds(state, pad, *path);
    // Written as a negated comparison so that NaN is rejected along with zero and negative
    // lengths. The count stays as it was.
    if (!position || !cycle || !(*cycle > 0.0)) continue;
    const double passes = std::floor(std::chrono::duration<double>(*position).count() / *cycle);
    // Converting an out-of-range double to an integer is undefined in C++, hence the clamp; NaN
    // would pass through the clamp and is replaced first.
    const auto cycles = static_cast<std::uint32_t>(
        std::clamp(std::isnan(passes) ? 0.0 : passes, 0.0, static_cast<double>(std::numeric_limits<std::uint32_t>::max())));
    // At 5.0 s into a 1.6 s cycle three passes are complete, so a count of 2 gives one mark. A
    // position that has moved backwards adds none and leaves the count alone.
    if (count >= cycles) continue;
    // A jump of many cycles at once (a one-frame loop) adds at most the marks
    // a queue keeps, all at this column.
    const std::uint32_t marks = std::min<std::uint32_t>(cycles - count, ::mixer::MarkQueue::kCapacity);
    for (std::uint32_t i = 0; i < marks; ++i) state.services.output_buffer.push_cycle_mark(pad);
    // Takes the full number even when the marks were capped, so the surplus is not made up on
    // later ticks.
    count = cycles;
  }
}

void record_history_column(AppState& state, audio::player::AudioPlayer* player) {
  std::array<float, kPads> levels{};
  std::array<float, kPads> reductions{};
  if (player) {
    // Runs before the reads so that the column holds the reductions left after the cleanup.
    player->cleanup_duck_reductions();
    for (std::size_t pad = 0; pad < kPads; ++pad) reductions[pad] = player->get_pad_duck_reduction(pad);
  }
  // Silent pads are written as 0. A column is recorded on every call, even without a player, so
  // the history keeps moving.
  for (std::size_t pad = 0; pad < kPads; ++pad) levels[pad] = state.ui.pad_levels[pad].value_or(0.0f);
  state.services.output_buffer.record_tick(levels, reductions);
}

void release_old_peaks(AppState& state, Clock::time_point now) {
  ::mixer::MixerState& mixer = state.services.mixer;
  for (std::size_t pad = 0; pad < kPads; ++pad) {
    const std::optional<Clock::time_point>& at = mixer.peak_times[pad];
    // The comparison with `now` comes first so that a peak time later than this instant is kept
    // rather than measured as a negative age.
    if (at && now >= *at && now - *at >= kPeakHold) {
      mixer.peak_levels[pad] = 0.0f;
      mixer.peak_times[pad].reset();
    }
  }
}

}  // namespace

void update_channel_meters(AppState& state) {
  audio::player::AudioPlayer* player = state.services.playback->player();
  const Clock::time_point now = state.now();
  sample_pad_levels(state, player, now);
  end_finished_chop(state, player);
  mark_loop_restarts(state, player);
  record_history_column(state, player);
  release_old_peaks(state, now);
}

}  // namespace app::channel_meters
