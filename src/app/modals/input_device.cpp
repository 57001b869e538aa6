/*
 * Runs the dialog that picks a recording device and its channels. Opening takes a snapshot of the
 * device list into the modal state and preselects the default device; applying hands the choice to
 * the recording service. Only after the service accepts it are the recording view, the saved
 * settings and the status updated and the dialog closed. The channel options depend on the
 * selected device, so they have to be rebuilt whenever that selection changes.
 */
#include "app/modals/input_device.hpp"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "analytics/event/analytics_event.hpp"
#include "analytics/service/service.hpp"
#include "app/state.hpp"
#include "logging/log.hpp"

namespace app::modals::input_device {
namespace {

constexpr logging::Logger kLog{"velko_sampler::app::modals::input_device"};

using analytics::event::AnalyticsEvent;

}  // namespace

void InputDeviceModalState::update_channel_options() {
  // An index past the list, as with no devices at all, leaves the default channels as the one
  // option, so the list is not empty in that case.
  channel_options = selected_device < devices.size()
                        ? audio::input::options_for_channels(devices[selected_device].channels)
                        : std::vector<audio::input::ChannelSelection>{audio::input::DefaultChannels{}};
  // The old position may not exist in the new options, so the selection returns to the first.
  selected_channel = 0;
}

void open_input_device_modal(AppState& state) {
  InputDeviceModalState modal;
  if (state.services.recording) {
    core::Result<audio::input::InputDeviceList> listed = state.services.recording->devices().list();
    // A failed listing is only logged; the dialog still opens, with an empty device list.
    if (!listed) {
      kLog.warn("Failed to enumerate input devices: {}", listed.error().message());
    } else {
      for (audio::input::ListedInputDevice& device : listed->devices) {
        // Compared before the next line moves the name out of `device`.
        const bool is_default = listed->default_name && device.name == *listed->default_name;
        modal.devices.push_back(InputDeviceEntry{std::move(device.name), device.channels, is_default});
      }
    }
  }
  const auto first_default = std::ranges::find_if(modal.devices, &InputDeviceEntry::is_default);
  // Index 0 also serves an empty list, where the size checks elsewhere treat it as no device.
  modal.selected_device =
      first_default == modal.devices.end() ? 0 : static_cast<std::size_t>(first_default - modal.devices.begin());
  modal.update_channel_options();
  state.ui.input_device_modal = std::move(modal);
  analytics::service::track(AnalyticsEvent("input_device_modal_opened"));
}

void close_input_device_modal(AppState& state) {
  analytics::service::track(AnalyticsEvent("input_device_modal_closed"));
  state.ui.input_device_modal.reset();
}

void apply_input_device(AppState& state) {
  if (!state.ui.input_device_modal || !state.services.recording) return;
  const InputDeviceModalState& modal = *state.ui.input_device_modal;
  // No name means that no listed device is selected; the service receives the empty optional.
  const std::optional<std::string> name =
      modal.selected_device < modal.devices.size() ? std::optional(modal.devices[modal.selected_device].name)
                                                   : std::nullopt;
  const audio::input::ChannelSelection selection = modal.selected_channel < modal.channel_options.size()
                                                       ? modal.channel_options[modal.selected_channel]
                                                       : audio::input::ChannelSelection{};
  audio::recording::RecordingService& service = *state.services.recording;
  // On failure the function returns with the dialog still open and the settings untouched, so
  // another device can be tried.
  if (core::Result<void> changed = service.reinit_with_device(name, selection); !changed) {
    analytics::service::capture_operation_error(changed.error(), "InputDeviceChangeError",
                                                "handle_input_device_action", "recording");
    analytics::service::track(
        AnalyticsEvent("input_device_change_failed").prop("error", changed.error().message()));
    state.ui.status = fmt::format("Failed to change device: {}", changed.error().message());
    return;
  }
  std::string device_name = "No device";
  std::string channel_label = "Default";
  // Read after the change, so the labels describe the input the service now holds; the texts above
  // remain if it has none.
  if (const audio::input::AudioInput* input = service.input()) {
    device_name = input->device_name();
    channel_label = audio::input::display(input->selection());
  }
  if (state.ui.recording_view) {
    state.ui.recording_view->device_name = device_name;
    state.ui.recording_view->channel_label = channel_label;
  }
  settings::SettingsConfig& settings = state.ui.settings;
  // The settings store the requested name, which may be empty, and not the name of the opened
  // device shown in the status.
  settings.audio.input_device = name;
  settings.audio.input_channel = selection;
  settings.save_or_warn();
  state.ui.status = fmt::format("Input: {} | {}", device_name, channel_label);
  analytics::service::track(AnalyticsEvent("input_device_changed")
                                .prop("device_name", name.value_or("default"))
                                .prop("channel_selection", audio::input::display(selection)));
  // The reset comes last because `modal` refers to the object it destroys; `name` and `selection`
  // are copies.
  state.ui.input_device_modal.reset();
}

}  // namespace app::modals::input_device
