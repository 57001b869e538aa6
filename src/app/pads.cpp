/*
 * Puts a file on a pad and picks the sync multiple that suits a pad's sample. An assignment
 * replaces the pad's record first, then reports itself through analytics and the status line, and
 * finally marks the project as changed. The sync calculation only reads state: it compares the
 * decoded, trimmed length with the loop cycle and leaves storing the result to the caller.
 */
#include "app/pads.hpp"

#include <algorithm>

#include "analytics/service/service.hpp"
#include "app/file_extension.hpp"
#include "app/state.hpp"
#include "labels/labels.hpp"
#include "sample_type/state.hpp"

namespace app::pads {
namespace {

// Selecting, reopening the channel editor and the status line: what the
// assignment reports, depending on whether it answers a pending request for
// this pad (the channel editor or the source list asked for a sample).
void report_assignment(std::size_t pad, AppState& state) {
  AppUiState& ui = state.ui;
  if (ui.remote_load_channel != pad) {
    ui.status = fmt::format("Assigned to pad {}", labels::slot_label(pad));
    return;
  }
  ui.remote_load_channel.reset();
  // The pad number can lie beyond the last pad, so it is clamped: pad 12 selects 9.
  state.services.mixer.selected_channel = std::min<std::size_t>(pad, drum_pads::kPadCount - 1);
  // The exchange empties channel_return while reading it, so one request reopens the editor only
  // once.
  if (const std::optional<std::size_t> channel = std::exchange(ui.channel_return, std::nullopt)) {
    ui.channel_detail = mixer::ChannelDetailState::open(*channel);
  }
  ui.status = fmt::format("Assigned to channel {}", labels::slot_label(pad));
}

void count_onboarding_pad(std::size_t pad, AppState& state, const fs::FileSystem& files) {
  settings::SettingsConfig& settings = state.ui.settings;
  // Settings are written only when mark_pad_loaded returns true, not on every assignment.
  if (settings.onboarding.mark_pad_loaded(pad)) settings.save_or_warn(files);
}

}  // namespace

void assign_sample_to_channel(std::size_t pad, const std::filesystem::path& path, std::string name,
                              AppState& state, const fs::FileSystem& files) {
  const bool stored = pad < drum_pads::kPadCount;
  if (stored) {
    drum_pads::DrumPad assigned;
    assigned.path = path;
    assigned.name = std::move(name);
    // The whole record is replaced, so nothing of the previous sample's state stays on the pad.
    state.services.drum_pads.pad(pad) = std::move(assigned);
  }
  analytics::service::track(analytics::event::AnalyticsEvent("pad_assigned")
                                .prop("pad_index", static_cast<std::uint64_t>(pad))
                                .prop("file_extension", file_extension_property(path)));
  report_assignment(pad, state);
  if (stored) count_onboarding_pad(pad, state, files);
  state.ui.unsaved_changes = true;
}

mixer::SyncMultiple calculate_ideal_sync(std::size_t pad, const AppState& state) {
  constexpr mixer::SyncMultiple kNoSync = mixer::SyncMultiple::X1;
  const loops::LoopManager& loops = state.services.loops;
  // The rate is a divisor below, so zero must be turned away here.
  if (!loops.master_slot() || loops.default_cycle_length() == 0 || loops.sample_rate() == 0) return kNoSync;
  if (pad >= drum_pads::kPadCount) return kNoSync;
  const std::optional<std::filesystem::path>& path = state.services.drum_pads.pad(pad).path;
  if (!path) return kNoSync;
  const audio::decode::DecodedAudio* decoded = state.services.playback->get_decoded(*path);
  if (decoded == nullptr) return kNoSync;

  const float cycle_seconds = static_cast<float>(loops.default_cycle_length()) / static_cast<float>(loops.sample_rate());
  const std::optional<float> seconds = sample_seconds(*decoded, state.services.sample_types.get_trim_points(*path));
  // The negated comparisons also reject NaN, which a plain `<= 0` test would let through.
  if (!seconds || !(*seconds > 0.0f) || !(cycle_seconds > 0.0f)) return kNoSync;
  return nearest_sync_multiple(*seconds / cycle_seconds);
}

}  // namespace app::pads
