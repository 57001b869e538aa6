#include "app/tick.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <variant>

#include <fmt/format.h>

#include "app/auth_events.hpp"
#include "app/channel_meters.hpp"
#include "app/fx_status.hpp"
#include "app/handlers/modals/demucs_install.hpp"
#include "app/input/onboarding.hpp"
#include "app/loops/recording_focus.hpp"
#include "app/modals/bounce.hpp"
#include "app/midi.hpp"
#include "app/modals/record.hpp"
#include "app/modals/settings.hpp"
#include "app/modals/splice_browse.hpp"
#include "app/modals/trim.hpp"
#include "app/modals/pack_browser.hpp"
#include "app/notification.hpp"
#include "app/update_events.hpp"
#include "audio/player/audio_player.hpp"
#include "audio/stems/download_status.hpp"
#include "core/utf8.hpp"
#include "trim/points.hpp"

namespace app {
namespace {

constexpr std::string_view kAudioDeviceError = "Audio device error — no sound output. Check your audio settings.";
constexpr auto kAudioDeviceErrorNotice = NotificationDuration::of_seconds(8);

// Step 2: a notification whose duration has passed since it was shown goes.
void expire_notification(AppState& state) {
  if (state.ui.notification && state.ui.notification->expired(state.now())) state.ui.notification.reset();
}

// Step 10: the output player's health, with one notification when the first
// stream error shows.
void poll_audio_device_health(AppState& state) {
  audio::player::AudioPlayer* player = state.services.playback->player();
  const audio::player::AudioHealth previous = state.ui.audio_health;
  state.ui.audio_health = player ? player->poll_audio_health() : audio::player::AudioHealth{};
  if (previous.stream_error_count == 0 && state.ui.audio_health.stream_error_count != 0) {
    state.ui.set_notification(std::string(kAudioDeviceError), state.now(), kAudioDeviceErrorNotice);
  }
}

// Step 3: the tutorial's fireworks, while they are shown.
void advance_celebration(AppState& state) {
  if (state.ui.celebration) onboarding::advance_celebration(*state.ui.celebration, state.ui.tick_count);
}

// The steps whose state and services join the application with their own
// modules: sign-in events and the sign-in dialog's animation (4, 5), update
// events (6), the stem tool's download (8), dialog work (9), channel meters
// and output history (11), the recording focus (13), milestone flags (14),
// the performance-effect status (15) and the MIDI monitor feed (16).
void handle_sign_in_events(AppState& state) { auth_events::handle_sign_in_events(state); }
void animate_sign_in_dialog(AppState& state) { auth_events::animate_sign_in_dialog(state); }
void handle_update_event(AppState& state) { update_events::handle_update_event(state); }
// The install has ended well: the dialog closes, back to the settings dialog
// in its opening state when it was opened from there.
void finish_stem_tool_install(AppState& state) {
  state.ui.status = "Stems Addon installed successfully!";
  if (state.ui.demucs_install_open) {
    handlers::modals::close_demucs_install_dialog(state);
  } else {
    state.services.playback->stems().reset_download_status();
  }
}

void handle_stem_tool_download(AppState& state) {
  playback::StemSide& stems = state.services.playback->stems();
  switch (stems.poll_download()) {
    case playback::DownloadPoll::Completed: finish_stem_tool_install(state); break;
    case playback::DownloadPoll::Failed:
      if (const auto* failed = std::get_if<audio::stems::download_status::Failed>(&stems.download_status())) {
        state.ui.status = fmt::format("Stems Addon download failed: {}", core::strip_control_chars(failed->message));
      }
      break;
    case playback::DownloadPoll::Running: break;
  }
  if (!stems.download_running()) return;
  if (const auto* downloading = std::get_if<audio::stems::download_status::Downloading>(&stems.download_status())) {
    const audio::stems::DownloadFigures figures =
        audio::stems::download_figures(downloading->downloaded, downloading->total);
    state.ui.status = fmt::format("Downloading Demucs... {}% ({}/{}MB)", figures.percent, figures.received_mib,
                                  figures.total_mib);
  }
}
void advance_dialog_work(AppState& state) { state.tick_modals(); }
void update_channel_meters(AppState& state) { channel_meters::update_channel_meters(state); }
void follow_recording_focus(AppState& state) { loops::follow_recording_focus(state); }
// Step 14, in its order: the loop milestones (1, 2), the first export (3),
// the first recording (4).
void apply_milestone_flags(AppState& state) {
  onboarding::apply_first_loop_milestone(state);
  onboarding::apply_loop_completed(state);
  modals::bounce::apply_first_export_milestone(state);
  modals::record::apply_first_recording_milestone(state);
}
void take_performance_effect_status(AppState& state) { take_fx_reports(state); }
void drain_midi_monitor(AppState& state) { midi::drain_midi_monitor(state); }

// The steps of tick_modals that join with their dialogs: folder analysis
// (1), recording (5), factory packs (6) and the online catalogue (7).
// Step 1: the analysis's newest event is what the dialog shows and its keys
// read; the ones before it are dropped.
void follow_folder_analysis(AppState& state) {
  if (state.ui.batch_analyzer) state.ui.batch_analyzer->drain_events();
}
void follow_recording(AppState& state) { modals::record::pump_recording(state); }
void follow_factory_packs(AppState& state) { modals::pack_browser::pump_factory_packs(state); }
void follow_online_catalogue(AppState& state) { modals::splice_browse::tick_online_catalogue(state); }

}  // namespace

void AppState::tick_modals() { tick::tick_modals(*this, tick::program_modal_steps()); }

void AppState::on_tick() {
  ++ui.tick_count;
  expire_notification(*this);
  advance_celebration(*this);
  handle_sign_in_events(*this);
  animate_sign_in_dialog(*this);
  handle_update_event(*this);
  tick_playback();
  handle_stem_tool_download(*this);
  advance_dialog_work(*this);
  poll_audio_device_health(*this);
  update_channel_meters(*this);
  if (ui.trim_view && ui.trim_view->playing) tick::follow_trim_view(*ui.trim_view, *services.playback, services.sample_types);
  follow_recording_focus(*this);
  apply_milestone_flags(*this);
  take_performance_effect_status(*this);
  drain_midi_monitor(*this);
}

namespace tick {

const ModalSteps& program_modal_steps() {
  static const ModalSteps steps{
      .folder_analysis = follow_folder_analysis,
      .bounce_sequence = [](AppState& state) { modals::bounce::advance_bounce(state); },
      .video_export = [](AppState& state) { modals::bounce::poll_video_export(state, *state.services.opener); },
      .bounce_completed = modals::bounce::apply_bounce_completed,
      .recording = follow_recording,
      .factory_packs = follow_factory_packs,
      .online_catalogue = follow_online_catalogue,
  };
  return steps;
}

void tick_modals(AppState& state, const ModalSteps& steps) {
  for (const auto* step : {&steps.folder_analysis, &steps.bounce_sequence, &steps.video_export,
                           &steps.bounce_completed, &steps.recording, &steps.factory_packs, &steps.online_catalogue}) {
    if (*step) (*step)(state);
  }
}

double keep_visible(double playhead, double zoom, double offset) {
  const double visible = 1.0 / zoom;
  const double margin = 0.1 * visible;
  if (playhead < offset + margin) return std::max(playhead - margin, 0.0);
  if (playhead > std::min(offset + visible, 1.0) - margin) {
    const double highest = std::max(1.0 - visible, 0.0);
    const double moved = playhead + margin - visible;
    if (std::isnan(moved)) return highest;
    return std::clamp(moved, 0.0, highest);
  }
  return offset;
}

void follow_trim_view(TrimViewState& view, playback::PlaybackService& playback,
                      const sample_type::SampleTypeManager& sample_types) {
  if (!view.playing) return;
  const std::optional<trim::TrimPoints> trim = sample_types.get_trim_points(view.path);
  // The range the view's own keys started, so the one followed is the one
  // that plays.
  const std::optional<trim::TrimPoints> watched = modals::trim::trim_play_region(trim, view.play_start);

  if (const std::optional<float> playhead = playback.playback_progress(view.path, watched)) {
    view.cursor = *playhead;
    view.scroll = static_cast<float>(keep_visible(*playhead, view.zoom, view.scroll));
    return;
  }

  view.play_start.reset();
  if (!view.looping) {
    view.playing = false;
    return;
  }
  if (!playback.play_with_mode(view.path, /*looped=*/true, modals::trim::trim_play_region(trim, std::nullopt),
                               playback::DecodeMode::Full)) {
    view.playing = false;
    return;
  }
  const std::optional<std::uint64_t> start = trim ? trim->start_sample : std::nullopt;
  view.cursor = start && view.total_frames != 0
                    ? static_cast<float>(std::min(static_cast<double>(*start) / static_cast<double>(view.total_frames), 1.0))
                    : 0.0f;
}

}  // namespace tick
}  // namespace app
