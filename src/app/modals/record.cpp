/*
 * Runs a recording session of the recorder view against the recording service.
 * open_audio_recording readies an input and only then creates the view; from there pump_recording
 * calls the service's tick, which fills the view's meters and returns events for
 * handle_recording_event. A kept take travels as a Saved event: its path is remembered in
 * last_recording, and leave_audio_recording takes it from there to open the trim view. The
 * milestone of the first kept take passes through two shared flags, one loaded from the settings
 * at start-up and one that asks the tick to save them.
 */
#include "app/modals/record.hpp"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <utility>

#include <fmt/format.h>

#include "analytics/event/analytics_event.hpp"
#include "analytics/service/service.hpp"
#include "app/handlers/util.hpp"
#include "app/route.hpp"
#include "app/state.hpp"
#include "audio/recording/milestone.hpp"

namespace app::modals::record {
namespace {

using analytics::event::AnalyticsEvent;
namespace events = audio::recording::events;
namespace states = audio::recording::states;
namespace trigger = audio::recording::trigger;

constexpr std::size_t kPreviewPeaks = 256;

void track(AnalyticsEvent event) { analytics::service::track(std::move(event)); }

// The device line of the view from the service's input.
void show_input(RecordingViewState& view, const audio::recording::RecordingService& service) {
  const audio::input::AudioInput* input = service.input();
  view.device_name = input ? input->device_name() : std::string("No device");
  view.channel_label = input ? audio::input::display(input->selection()) : std::string("Default");
}

// An input the service already has is kept, whatever the settings say. A saved device or an
// explicit channel choice needs reinit_with_device; channels chosen without a device go that way
// too, with input_device empty.
core::Result<void> prepare_input(audio::recording::RecordingService& service, const settings::AudioConfig& audio) {
  if (service.input()) return {};
  if (audio.input_device || !std::holds_alternative<audio::input::DefaultChannels>(audio.input_channel)) {
    return service.reinit_with_device(audio.input_device, audio.input_channel);
  }
  return service.ensure_input();
}

// "{:02}:{:05.2f}" of whole minutes and the seconds left over.
std::string minutes_and_seconds(std::chrono::nanoseconds duration) {
  // 75.5 seconds gives 1 whole minute and 15.5 seconds left over, shown as 01:15.50.
  const double seconds = std::chrono::duration<double>(duration).count();
  const double minutes = std::floor(seconds / 60.0);
  return fmt::format("{:02}:{:05.2f}", static_cast<long long>(minutes), seconds - minutes * 60.0);
}

std::tm local_time_of(std::chrono::system_clock::time_point at) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(at);
  std::tm local{};
  // localtime_r fills the caller's struct instead of the shared one that localtime returns.
  localtime_r(&seconds, &local);
  return local;
}

// step_threshold passes a new level to the service only in these states; in the others it changes
// just the view, and trigger_mode picks the level up when it is next asked.
bool service_waits_for_trigger(const audio::recording::RecordingState& state) {
  return std::holds_alternative<states::Armed>(state) || std::holds_alternative<states::CountIn>(state) ||
         std::holds_alternative<states::Sync>(state);
}

}  // namespace

audio::recording::TriggerMode trigger_mode(const RecordingViewState& view) {
  switch (view.trigger_mode) {
    case TriggerChoice::Manual: return trigger::Manual{};
    case TriggerChoice::Threshold: return trigger::Threshold{view.threshold};
    case TriggerChoice::CountIn: return trigger::CountIn{view.count_in_beats};
    case TriggerChoice::SyncLoop: return trigger::Sync{static_cast<std::size_t>(view.sync_loop)};
  }
  // Reached only by a value outside the four enumerators.
  return trigger::Manual{};
}

core::Result<void> open_audio_recording(AppState& state) {
  if (!state.services.recording) {
    state.ui.status = "No audio input: no input device available";
    return core::fail("no input device available");
  }
  audio::recording::RecordingService& service = *state.services.recording;
  if (core::Result<void> ready = prepare_input(service, state.ui.settings.audio); !ready) {
    state.ui.status = fmt::format("No audio input: {}", ready.error().message());
    return ready;
  }
  RecordingViewState view;
  show_input(view, service);
  state.ui.recording_view = std::move(view);
  state.ui.input_device_modal.reset();
  state.ui.status = "Recording ready - press [SPACE] to arm";
  track(AnalyticsEvent("audio_recording_opened"));
  return {};
}

void close_audio_recording(AppState& state) {
  state.services.playback->stop_path(std::filesystem::path(kPreviewPath));
  if (state.services.recording) state.services.recording->disarm();
  state.ui.recording_view.reset();
  state.ui.input_device_modal.reset();
  state.ui.status.clear();
}

void leave_audio_recording(AppState& state) {
  close_audio_recording(state);
  // Taken out and emptied in one step, so a take opens the trim view once, and a later visit
  // without a new take goes back instead.
  std::optional<std::string> kept = std::exchange(state.ui.last_recording, std::nullopt);
  if (kept && handlers::util::open_trim_view(*kept, state)) {
    // In place of "/record": Back from the trim view returns to where the
    // recorder was opened, not to a closed recorder.
    state.location.replace(Route::Trim{std::filesystem::path(*kept)});
    return;
  }
  state.location.back();
}

void handle_recording_event(audio::recording::RecordingEvent event, AppState& state) {
  if (const auto* count = std::get_if<events::CountIn>(&event)) {
    state.ui.status = fmt::format("{}...", count->remaining);
  } else if (auto* saved = std::get_if<events::Saved>(&event)) {
    state.ui.status = fmt::format("Saved: {} ({})", saved->path.string(), minutes_and_seconds(saved->duration));
    state.ui.last_recording = saved->path.string();
    state.services.playback->insert_decoded(saved->path, std::move(saved->audio));
  } else if (const auto* error = std::get_if<events::Error>(&event)) {
    state.ui.status = fmt::format("Recording error: {}", error->text);
  }
}

// Steps in decibels, stores the linear amplitude, then derives the decibels again so both fields
// agree after clamping. From -26 one step up gives -25, which is 10^(-25/20) or about 0.0562; from
// 0 a step up stays at 1.0, and 0.001 is the floor at -60 dB.
void step_threshold(AppState& state, int db) {
  RecordingViewState& view = *state.ui.recording_view;
  const float target = std::max(view.threshold_db + static_cast<float>(db), -60.0f);
  const float linear = std::clamp(std::pow(10.0f, std::min(target, 0.0f) / 20.0f), 0.001f, 1.0f);
  view.threshold = linear;
  view.threshold_db = 20.0f * std::log10(linear);
  state.ui.status = fmt::format("Threshold: {:.0f} dB", view.threshold_db);
  if (state.services.recording && service_waits_for_trigger(state.services.recording->state())) {
    state.services.recording->set_threshold(linear);
  }
}

void preview_take(AppState& state) {
  RecordingViewState& view = *state.ui.recording_view;
  const auto* recorded = std::get_if<states::Recorded>(&state.services.recording->state());
  // Without a finished take there is nothing to play, so the other states return with no message.
  if (recorded == nullptr) return;
  audio::decode::DecodedAudio audio;
  audio.path = std::filesystem::path(kPreviewPath);
  audio.samples = recorded->samples;
  audio.sample_rate = recorded->sample_rate;
  audio.channels = 2;
  // The samples hold two channels, so half their count is frames: 96000 samples at 48000 Hz last 1
  // second.
  audio.duration = audio::decode::duration_of(recorded->samples->size() / 2, recorded->sample_rate);
  audio.peaks = std::make_shared<const std::vector<float>>(recorded->bins(kPreviewPeaks));
  playback::PlaybackService& playback = *state.services.playback;
  // Each preview uses this one key, under which pump_recording asks for the progress and
  // close_audio_recording stops the sound.
  playback.insert_decoded(std::filesystem::path(kPreviewPath), std::move(audio));
  const core::Result<bool> played =
      playback.play_with_mode(std::filesystem::path(kPreviewPath), false, std::nullopt, playback::DecodeMode::Full);
  if (!played || !*played) {
    state.ui.status = "Failed to play preview";
    return;
  }
  view.previewing = true;
  view.preview_progress = 0.0f;
  state.ui.status = "Playing preview...";
  track(AnalyticsEvent("audio_recording_previewed"));
}

void keep_take(AppState& state, const fs::FileSystem& files) {
  audio::recording::RecordingService& service = *state.services.recording;
  audio::recording::RecordingEvent kept = service.keep_take(local_time_of(state.clock().system_now()), files);
  if (const auto* saved = std::get_if<events::Saved>(&kept)) {
    const float seconds = std::chrono::duration<float>(saved->duration).count();
    track(AnalyticsEvent("audio_recording_kept").prop("duration_seconds", seconds));
    // exchange returns the earlier value, so the milestone goes out for the first kept take only;
    // the flag is already true when the loaded settings remember one.
    if (!audio::recording::FIRST_RECORDING_MILESTONE_SENT.exchange(true)) {
      audio::recording::FIRST_RECORDING_MILESTONE_NEEDS_SAVE.store(true);
      analytics::service::set_user_property("first_recording_completed", true);
      track(AnalyticsEvent("milestone_first_recording").prop("duration_seconds", seconds));
    }
  }
  // Settled before kept is moved into the handler. Only a saved take leaves the view; otherwise it
  // stays open.
  const bool saved = std::holds_alternative<events::Saved>(kept);
  handle_recording_event(std::move(kept), state);
  if (saved) leave_audio_recording(state);
}

void pump_recording(AppState& state) {
  if (!state.ui.recording_view) return;
  RecordingViewState& view = *state.ui.recording_view;
  ++view.tick_count;
  std::vector<audio::recording::RecordingEvent> events;
  // Without a service there are no events, but the preview below is still followed.
  if (state.services.recording) events = state.services.recording->tick(view.meters, state.now());
  if (view.previewing) {
    const std::optional<float> progress =
        state.services.playback->playback_progress(std::filesystem::path(kPreviewPath), std::nullopt);
    // No progress means the preview is no longer playing, which ends previewing and puts the shown
    // progress back to 0.
    view.preview_progress = progress ? std::clamp(*progress, 0.0f, 1.0f) : 0.0f;
    view.previewing = progress.has_value();
  }
  for (audio::recording::RecordingEvent& event : events) handle_recording_event(std::move(event), state);
}

void load_first_recording_milestone(const settings::SettingsConfig& settings) {
  audio::recording::FIRST_RECORDING_MILESTONE_SENT.store(settings.analytics.first_recording_completed);
}

void apply_first_recording_milestone(AppState& state, const fs::FileSystem& files) {
  // exchange consumes the request, so the save runs once and not on each tick after the first kept
  // take.
  if (!audio::recording::FIRST_RECORDING_MILESTONE_NEEDS_SAVE.exchange(false)) return;
  settings::SettingsConfig& settings = state.ui.settings;
  if (settings.analytics.first_recording_completed) return;
  settings.analytics.first_recording_completed = true;
  settings.save_or_warn(files);
}

}  // namespace app::modals::record
