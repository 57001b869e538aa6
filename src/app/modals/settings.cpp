/*
 * Turns a cursor position and a key press in the settings dialog into a changed setting or a
 * hand-over to another dialog. A position becomes a row through row_at, the row becomes an action
 * through enter_action or adjust_action, and handle_settings_action runs that action with the step
 * of the key. The actions work on the shared AppState: ui.settings holds the values, ui.status the
 * text shown, and the presence of ui.settings_modal means the dialog is open. Disk, audio system,
 * bundle check and process runner come from SettingsSeams, where an empty member falls back to the
 * real one.
 */
#include "app/modals/settings.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <numeric>
#include <optional>
#include <system_error>
#include <utility>

#include "analytics/event/analytics_event.hpp"
#include "analytics/service/service.hpp"
#include "app/auth_events.hpp"
#include "app/modals/channel_detail/channel_facts.hpp"
#include "app/quantize_modal.hpp"
#include "app/modals/pack_browser.hpp"
#include "audio/engine/portaudio_backend.hpp"
#include "audio/stems/install.hpp"
#include "logging/log.hpp"
#include "platform/folders.hpp"
#include "update/app_bundle.hpp"

namespace app::modals::settings {
namespace {

using analytics::event::AnalyticsEvent;
using ::settings::BufferSizeChoice;
using ::settings::SampleRateChoice;

constexpr logging::Logger kLog{"velko_sampler::app::modals::settings"};
constexpr std::string_view kStemToolFolder = "demucs";
// The counts come from the name tables, so a choice added there joins the cycle of Left/Right
// without a change here.
constexpr std::size_t kBufferSizeCount = ::settings::kBufferSizeChoiceNames.size();
constexpr std::size_t kSampleRateCount = ::settings::kSampleRateChoiceNames.size();

void track(AnalyticsEvent event) { analytics::service::track(std::move(event)); }

// The position `step` places on from `current` among `count`, wrapping at
// both ends.
std::size_t wrap_step(std::size_t current, int step, std::size_t count) {
  // Signed arithmetic is needed because `step` can be -1, which would become a huge number in
  // std::size_t. The remainder keeps the sign of its left side, so `n` is added before the second
  // remainder: current 0, step -1, count 16 gives -1, then 15. `count` must not be 0.
  const auto n = static_cast<long long>(count);
  const long long moved = (static_cast<long long>(current) + step) % n;
  return static_cast<std::size_t>((moved + n) % n);
}

// The cursor's index in kRowOrder: the rows of all sections before it plus its own row. Section 2,
// row 0 gives 3 + 2 + 0 = 5, which is Transport. Section and row are clamped first, so a cursor
// out of range lands on the last section or the last row of its section instead of reading past
// the arrays.
std::size_t flat_index(SettingsModalState cursor) {
  const std::size_t section = std::min(cursor.section, kSectionCount - 1);
  const std::size_t before = std::accumulate(kRowsPerSection.begin(), kRowsPerSection.begin() + section, std::size_t{0});
  return before + std::min(cursor.row, kRowsPerSection[section] - 1);
}

// The inverse of flat_index: takes off whole sections until the rest fits into one. 7 becomes 4,
// 2, 1 and 0 as sections of 3, 2, 1 and 1 rows are passed, giving section 4, row 0. `flat` must be
// below kRowCount, or the loop would run past the last section; step_cursor ensures this by
// wrapping first.
SettingsModalState cursor_at(std::size_t flat) {
  SettingsModalState cursor;
  while (flat >= kRowsPerSection[cursor.section]) {
    flat -= kRowsPerSection[cursor.section];
    ++cursor.section;
  }
  cursor.row = flat;
  return cursor;
}

// The one answer of every row whose part of the program comes later: the
// dialog stays open and says so.
void not_available(AppState& state) { state.ui.status = std::string(kNotAvailable); }

// Rewraps the PortAudio backend as a pointer to the interface, so that the result has the same
// type as the seam's function and both fit into the one conditional expression in
// list_output_devices.
core::Result<std::unique_ptr<audio::engine::AudioBackend>> open_portaudio() {
  auto backend = audio::engine::PortAudioBackend::create();
  if (!backend) return core::fail(std::move(backend).error());
  return std::unique_ptr<audio::engine::AudioBackend>(std::move(*backend));
}

// The output devices' names of the stored host, in the system's order.
core::Result<std::vector<std::string>> list_output_devices(::settings::AudioHostChoice host,
                                                           const SettingsSeams& seams) {
  // The backend lives only for this call and is released on return, on the failure paths as well.
  auto backend = seams.open_audio_backend ? seams.open_audio_backend() : open_portaudio();
  if (!backend) return core::fail(std::move(backend).error());
  const std::vector<::settings::AudioHostChoice> present = (*backend)->present_hosts();
  // The stored choice is resolved against the hosts that are present, and the host is set before
  // the devices are asked for, so the names belong to that host.
  if (auto used = (*backend)->use_host(::settings::platform_host(host, present)); !used) {
    return core::fail(std::move(used).error());
  }
  auto devices = (*backend)->output_devices();
  if (!devices) return core::fail(std::move(devices).error());
  std::vector<std::string> names;
  names.reserve(devices->size());
  for (audio::engine::OutputDevice& device : *devices) names.push_back(std::move(device.name));
  return names;
}

// The output devices' names, or none when they cannot be listed (the choice
// then has only the system default).
std::vector<std::string> output_device_names(AppState& state, const SettingsSeams& seams) {
  const ::settings::AudioHostChoice host = state.ui.settings.audio.audio_host;
  core::Result<std::vector<std::string>> names = list_output_devices(host, seams);
  if (!names) {
    kLog.warn("Failed to enumerate output devices: {}", names.error().full_message());
    // A failure is only logged here. The caller goes on with an empty list, so pressing Left or
    // Right never ends in an error.
    return {};
  }
  kLog.info("Enumerated {} output device(s): {}", names->size(), fmt::join(*names, ", "));
  return std::move(*names);
}

// Steps through a ring in which position 0 is the system default and position i is names[i - 1].
// With the names A and B and B stored, current is 2; Right gives 3 % 3 = 0, the system default,
// and Left gives 1, which is A.
void change_output_device(int step, AppState& state, const SettingsSeams& seams) {
  const std::vector<std::string> names = output_device_names(state, seams);
  std::optional<std::string>& stored = state.ui.settings.audio.output_device;
  // Stays 0 when nothing is stored, and also when the stored device is not in the list now
  // (unplugged, for example), so the step then starts from the system default.
  std::size_t current = 0;
  if (stored) {
    const auto found = std::find(names.begin(), names.end(), *stored);
    if (found != names.end()) current = static_cast<std::size_t>(found - names.begin()) + 1;
  }
  // The extra place is the system default. It also keeps the count above 0 when no names could be
  // listed; each step then ends on 0 and the setting becomes the system default.
  const std::size_t choice = wrap_step(current, step, names.size() + 1);
  stored = choice == 0 ? std::nullopt : std::optional<std::string>(names[choice - 1]);
  track(AnalyticsEvent("output_device_changed").prop("device", stored.value_or("System Default")));
  // Only the stored name has changed; nothing here touches the running audio output, hence the
  // notice.
  state.ui.set_notification("Output device changed. Restart app to apply.", state.now(),
                            NotificationDuration::of_seconds(4));
}

void change_buffer_size(int step, AppState& state) {
  BufferSizeChoice& size = state.ui.settings.audio.buffer_size;
  // `size` is a reference into the settings, so the old value is copied before the assignment; the
  // event reports both.
  const BufferSizeChoice old = size;
  // The cast back relies on the enumerators running from 0 without gaps, in step with
  // kBufferSizeChoiceNames.
  size = static_cast<BufferSizeChoice>(wrap_step(static_cast<std::size_t>(old), step, kBufferSizeCount));
  track(AnalyticsEvent("buffer_size_changed")
            .prop("old_size", std::uint64_t{::settings::frames(old)})
            .prop("new_size", std::uint64_t{::settings::frames(size)}));
}

// Works as change_buffer_size does, wrapping at both ends, and needs the same match between the
// enumerators and kSampleRateChoiceNames.
void change_sample_rate(int step, AppState& state) {
  SampleRateChoice& rate = state.ui.settings.audio.sample_rate;
  const SampleRateChoice old = rate;
  rate = static_cast<SampleRateChoice>(wrap_step(static_cast<std::size_t>(old), step, kSampleRateCount));
  track(AnalyticsEvent("sample_rate_changed")
            .prop("old_rate", std::uint64_t{::settings::hertz(old)})
            .prop("new_rate", std::uint64_t{::settings::hertz(rate)}));
}

void change_default_amount(int step, AppState& state) {
  std::uint8_t& amount = state.ui.settings.quantization.default_amount;
  // Stops at the ends instead of wrapping. The sum is made in int so that 0 - 5 is -5 and clamps
  // to 0; in eight bits it would become 251. A value off the grid of five is cut at the end: 98 +
  // 5 = 103 gives 100.
  amount = static_cast<std::uint8_t>(std::clamp(static_cast<int>(amount) + 5 * step, 0, 100));
}

// Right switches on, Left off; a switch already in that position changes
// nothing. Otherwise the change is reported and written at once.
struct Switch {
  // The views point at string literals in handle_settings_action, so they stay valid for as long
  // as the switch is used.
  std::string_view event;
  std::string_view failure;
  // Set only for the analytics switch, whose switching off must also stop the service.
  bool is_analytics = false;
};

// `value` must refer to a field inside state.ui.settings: the save below writes that whole
// configuration, so a copy would not be stored.
void switch_setting(bool& value, int step, const Switch& what, AppState& state, const SettingsSeams& seams) {
  const bool wanted = step > 0;
  // Without this, holding Right on a switch that is already on would send an event and write the
  // file on each press.
  if (value == wanted) return;
  value = wanted;
  track(AnalyticsEvent(what.event).prop("enabled", wanted));
  // The switch-off is itself reported, so the service stops only after it.
  if (what.is_analytics && !wanted) analytics::service::disable();
  // A failed save is logged but not shown, and the switch keeps its new position in memory.
  if (auto saved = state.ui.settings.save(*seams.files); !saved) {
    kLog.error("{}: {}", what.failure, saved.error().full_message());
  }
}

void close(AppState& state, const SettingsSeams& seams) {
  // The save comes first because its outcome decides the status text left behind when the dialog
  // is gone.
  if (auto saved = state.ui.settings.save(*seams.files); !saved) {
    analytics::service::capture_error(saved.error(), "SettingsSaveError", "settings");
    state.ui.status = fmt::format("Failed to save settings: {}", saved.error().full_message());
  } else {
    state.ui.status.clear();
  }
  // Closes even when the save failed: the values stay in memory, and a later
  // save writes them.
  state.ui.settings_modal.reset();
}

void restart_tutorial(AppState& state, const SettingsSeams& seams) {
  AppUiState& ui = state.ui;
  // Default values put the tutorial back to its beginning, and they must be in place before the
  // save that stores them.
  ui.settings.onboarding = ::settings::OnboardingConfig{};
  if (auto saved = ui.settings.save(*seams.files); !saved) {
    const std::string message = saved.error().full_message();
    kLog.error("Failed to save tutorial restart: {}", message);
    analytics::service::capture_error(saved.error(), "SettingsSaveError", "settings");
    ui.status = fmt::format("Failed to restart tutorial: {}", message);
    ui.set_notification(fmt::format("Could not save tutorial state: {}", message), state.now(),
                        NotificationDuration::of_seconds(4));
    // Leaves the dialog open and the tutorial closed, so the message can be read and Enter pressed
    // again.
    return;
  }
  ui.settings_modal.reset();
  ui.show_onboarding = true;
  ui.status = "Tutorial restarted";
}

bool stem_tool_folder_exists() {
  const std::optional<std::filesystem::path> cache = platform::cache_dir();
  if (!cache) return false;
  std::error_code error;
  // symlink_status looks at the entry itself, so a link counts as present even when its target is
  // gone. With the error code nothing is thrown; a missing entry or one that cannot be examined
  // gives false.
  return std::filesystem::exists(std::filesystem::symlink_status(*cache / kStemToolFolder, error));
}

// One row with two meanings: it offers the install when the tool still has to be downloaded, and
// otherwise removes it. After a removal the settings stay open.
void stems_addon(AppState& state, const SettingsSeams& seams) {
  // The offer: the settings close and the install dialog takes their
  // route (the settings key handler replaces it).
  if (channel_detail::stem_tool_needs_download(state.services)) {
    state.ui.settings_modal.reset();
    state.ui.demucs_install_open = true;
    state.ui.demucs_install_from_settings = true;
    return;
  }
  if (auto removed = remove_stem_tool(*seams.files); !removed) {
    state.ui.status = fmt::format("Failed to uninstall Demucs: {}", removed.error().full_message());
    return;
  }
  // Looks again after the removal instead of assuming the result, so that playback is told what is
  // really there.
  const bool installed = seams.detect_stem_tool ? seams.detect_stem_tool() : stem_tool_folder_exists();
  state.services.playback->stems().set_tool_available(installed);
  state.ui.status = "Demucs uninstalled successfully";
}

// The cases are tried in order: an app bundle is sent to its own menu, then a missing starter is
// reported, then a known version is installed, and only then is a new check started. In a status
// that neither offers a version nor allows a check, Enter does nothing.
void updates(AppState& state, const SettingsSeams& seams) {
  AppUiState& ui = state.ui;
  const bool bundle = seams.in_app_bundle ? seams.in_app_bundle() : update::is_running_in_app_bundle();
  if (bundle) {
    ui.status = "Use app menu 'Check for Updates'";
    return;
  }
  if (!ui.update_starter) {
    not_available(state);
    return;
  }
  if (const auto* available = std::get_if<UpdateStatus::Available>(&ui.update_status.value)) {
    // The version is copied because `available` points into the variant, and the next assignment
    // destroys what it points at.
    const std::string version = available->version;
    ui.update_status.value = UpdateStatus::Updating{};
    ui.update_starter->start_self_update(ui, version);
  } else if (ui.update_status.allows_check()) {
    // Set before the starter runs: start_check gets the same ui, and a later assignment could
    // overwrite a status it had written.
    ui.update_status.value = UpdateStatus::Checking{};
    ui.update_starter->start_check(ui);
  }
}

}  // namespace

// Section 5, row 1 gives 9 + 1 = 10, which is Analytics in kRowOrder. The enum's own numbers
// cannot be used for this, since they follow a different order.
SettingsRow row_at(std::size_t section, std::size_t row) { return kRowOrder[flat_index({section, row})]; }

SettingsAction enter_action(SettingsRow row) {
  switch (row) {
    case SettingsRow::Progress: return SettingsAction::RestartTutorial;
    case SettingsRow::Stems: return SettingsAction::StemsAddon;
    case SettingsRow::FactoryPacks: return SettingsAction::FactoryPacks;
    case SettingsRow::Account: return SettingsAction::SignOut;
    case SettingsRow::Updates: return SettingsAction::Updates;
    case SettingsRow::FactoryReset: return SettingsAction::FactoryReset;
    default: return SettingsAction::None;
  }
}

// No row has both an Enter action and a Left/Right action. Encoder, Version and Keyboard are in
// neither table and only show information.
SettingsAction adjust_action(SettingsRow row) {
  switch (row) {
    case SettingsRow::OutputDevice: return SettingsAction::OutputDevice;
    case SettingsRow::BufferSize: return SettingsAction::BufferSize;
    case SettingsRow::SampleRate: return SettingsAction::SampleRate;
    case SettingsRow::DefaultAmount: return SettingsAction::DefaultAmount;
    case SettingsRow::DefaultGrid: return SettingsAction::DefaultGrid;
    case SettingsRow::Transport: return SettingsAction::MidiTransport;
    case SettingsRow::Analytics: return SettingsAction::Analytics;
    default: return SettingsAction::None;
  }
}

// Goes through the flat index so that section borders need no special case: section 0, row 2 is 2,
// one on is 3, which is section 1, row 0. From the last row, 15, one on is 0.
SettingsModalState step_cursor(SettingsModalState cursor, int direction) {
  return cursor_at(wrap_step(flat_index(cursor), direction, kRowCount));
}

void reset_settings_to_opening_state(AppState& state) { state.ui.settings_modal = SettingsModalState{}; }

void open_settings(AppState& state, const SettingsSeams& seams) {
  AppUiState& ui = state.ui;
  reset_settings_to_opening_state(state);
  ui.status = "Settings";
  track(AnalyticsEvent("settings_opened"));
  // An update that allows_check excludes keeps its status when the dialog is opened again.
  if (ui.update_starter && ui.update_status.allows_check()) {
    ui.update_status.value = UpdateStatus::Checking{};
    ui.update_starter->start_check(ui);
  }
  // Counted once per opening (and after a download run or an uninstall),
  // so that drawing never scans the packs folder.
  pack_browser::refresh_pack_count(state);
  // The detection is kept in the ui state after the dialog closes, so later openings reuse it and
  // do not probe again.
  if (!ui.encoder_detection) {
    std::shared_ptr<platform::ProcessRunner> runner =
        seams.runner ? seams.runner : std::make_shared<platform::SystemProcessRunner>();
    ui.encoder_detection = std::make_unique<video::EncoderDetection>(std::move(runner));
  }
}

// Only puts the question; nothing is reset here. The action is stored apart from the dialog's
// texts, and cancel is preselected so that a stray Enter does not confirm.
void ask_factory_reset(AppState& state) {
  state.ui.set_pending_action(PendingAction::FactoryReset{});
  state.ui.show_confirm_modal(ConfirmModal{.title = "Factory Reset",
                                           .message = "Reset all settings and data? This cannot be undone.",
                                           .confirm_label = "Reset",
                                           .cancel_label = "Cancel",
                                           .confirm_selected = false});
}

core::Result<void> remove_stem_tool(const fs::FileSystem& files) {
  return audio::stems::install::uninstall_demucs(platform::cache_dir(), files);
}

// The one entry for all actions. The switch lists each enumerator and has no default, so a
// compiler that checks this can point out a new action without a case.
void handle_settings_action(SettingsAction action, int step, AppState& state, const SettingsSeams& seams) {
  ::settings::SettingsConfig& settings = state.ui.settings;
  switch (action) {
    case SettingsAction::None: return;
    case SettingsAction::Close: close(state, seams); return;
    case SettingsAction::OutputDevice: change_output_device(step, state, seams); return;
    case SettingsAction::BufferSize: change_buffer_size(step, state); return;
    case SettingsAction::SampleRate: change_sample_rate(step, state); return;
    case SettingsAction::DefaultAmount: change_default_amount(step, state); return;
    case SettingsAction::DefaultGrid:
      settings.quantization.default_grid = step_grid(settings.quantization.default_grid, step);
      return;
    case SettingsAction::MidiTransport:
      switch_setting(settings.midi.transport_enabled, step,
                     {"midi_transport_toggled", "Failed to save MIDI transport setting"}, state, seams);
      return;
    case SettingsAction::Analytics:
      // The last `true` marks this as the analytics switch; the MIDI switch above leaves it out
      // and gets false.
      switch_setting(settings.analytics.enabled, step, {"analytics_toggled", "Failed to save analytics setting", true},
                     state, seams);
      return;
    case SettingsAction::RestartTutorial: restart_tutorial(state, seams); return;
    case SettingsAction::StemsAddon: stems_addon(state, seams); return;
    case SettingsAction::SignOut: auth_events::sign_out_or_open_login(state); return;
    case SettingsAction::FactoryPacks:
      // The settings state is dropped first; the flag tells the pack browser that it was opened
      // from here.
      state.ui.settings_modal.reset();
      pack_browser::open_pack_browser(state, /*from_settings=*/true);
      return;
    case SettingsAction::Updates: updates(state, seams); return;
    case SettingsAction::FactoryReset:
      state.ui.settings_modal.reset();
      ask_factory_reset(state);
      return;
  }
}

}  // namespace app::modals::settings
