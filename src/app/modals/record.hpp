#pragma once
// The recorder view's controller ("/record"): opening it on the input of
// the settings, closing and leaving it, the threshold and trigger steps of
// its keys, keeping and previewing a take, the recording events, the
// interface tick's recording pump and the first-recording milestone. The
// key tables are app/handlers/modals/record.hpp; the input-device picker is
// app/modals/input_device.hpp. Main thread.

#include <string_view>

#include "app/modals/recording_view.hpp"
#include "audio/recording/service.hpp"
#include "core/error.hpp"
#include "fs/file_system.hpp"
#include "settings/config.hpp"

namespace app {
class AppState;
}

namespace app::modals::record {

// The preview's key in the decoded-audio cache.
inline constexpr std::string_view kPreviewPath = "__recording_preview__";

// Opens the input of the settings when the service has none (a named device
// or an explicit selection through reinit_with_device, else the default
// input), then the view state; "Recording ready - press [SPACE] to arm".
// On failure "No audio input: {}", no view, and the error. The caller
// navigates to "/record" only on success.
[[nodiscard]] core::Result<void> open_audio_recording(AppState& state);
// Stops the preview, disarms, drops the view state and clears the status.
void close_audio_recording(AppState& state);
// Leaves the view: closes it, then opens the trim view of a take just kept
// in place of "/record", or goes back.
void leave_audio_recording(AppState& state);

// One event of the service or of the view's own steps.
void handle_recording_event(audio::recording::RecordingEvent event, AppState& state);

// The view's trigger as the service's mode.
audio::recording::TriggerMode trigger_mode(const RecordingViewState& view);
// Moves the threshold by `db` (±1): at least -60 dB, at most 0 dB; the
// service's threshold follows while it is armed. Shows "Threshold: {} dB".
void step_threshold(AppState& state, int db);

// The review keys: the preview of the take, and keeping it as a file.
void preview_take(AppState& state);
void keep_take(AppState& state, const fs::FileSystem& files = fs::os_file_system());

// Step 5 of the modal pump while the view is open: the tick count, the
// service's tick (meters, input, count-in, threshold), the preview's
// progress, and the events in order.
void pump_recording(AppState& state);

// Start-up: FIRST_RECORDING_MILESTONE_SENT from `first_recording_completed`.
void load_first_recording_milestone(const settings::SettingsConfig& settings);
// The interface tick's recording milestone: after the first kept take, the
// settings remember it.
void apply_first_recording_milestone(AppState& state, const fs::FileSystem& files = fs::os_file_system());

}  // namespace app::modals::record
