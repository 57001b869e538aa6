#include "app/handlers/modals/confirm.hpp"

#include <fmt/format.h>

#include <cstdint>

#include "analytics/event/analytics_event.hpp"
#include "analytics/service/service.hpp"
#include "app/handlers/modals/loop_actions.hpp"
#include "app/handlers/modals/project_load.hpp"
#include "app/handlers/modals/project_save.hpp"
#include "app/project.hpp"
#include "logging/log.hpp"
#include "app/mixer_controls.hpp"
#include "app/modals/bounce.hpp"
#include "app/playback_port.hpp"
#include "labels/labels.hpp"
#include "reset/reset.hpp"

namespace app::handlers::modals {
namespace {

using analytics::event::AnalyticsEvent;

constexpr logging::Logger kLog{"velko_sampler::app::modals::confirm_modal"};

// True when the new session is shown.
bool start_new_project(AppState& state) {
  if (auto made = project::new_project(state); !made) {
    kLog.warn("Failed to create new project: {}", made.error().full_message());
    state.ui.status = fmt::format("New project failed: {}", made.error().full_message());
    return false;
  }
  return true;
}

void factory_reset(AppState& state, const ConfirmSeams& seams) {
  analytics::service::track(AnalyticsEvent("factory_reset_started"));
  core::Result<void> reset = seams.factory_reset ? seams.factory_reset() : reset::factory_reset();
  if (!reset) {
    // A file that could not be removed is a failed reset: the program keeps
    // running with its state, so that quitting does not pretend the reset
    // happened and does not skip writing the session.
    const core::Error& error = reset.error();
    analytics::service::capture_error(error, "FactoryResetError", "settings");
    analytics::service::track(AnalyticsEvent("factory_reset_failed").prop("error", error.full_message()));
    state.ui.status = fmt::format("Reset failed: {}", error.full_message());
    return;
  }
  analytics::service::track(AnalyticsEvent("factory_reset_completed"));
  // The session must not be written back over the reset at shutdown.
  state.ui.should_quit = true;
  state.ui.skip_save = true;
}

// The channel strip back to its defaults, the pad emptied and silenced.
void reset_channel(std::size_t channel, AppState& state) {
  if (channel >= mixer::kChannelCount) return;
  mixer::MixerState& mixer = state.services.mixer;
  mixer.channels[channel] = mixer::ChannelMix{};
  mixer.names[channel].reset();
  mixer.colors[channel].reset();
  mixer.volumes[channel] = mixer::kDefaultVolume;
  mixer.mutes[channel] = false;
  mixer.solos[channel] = false;
  // The defaults reach the player with the channel's effective mute: off,
  // unless another channel is soloed, whose solo keeps this one silent.
  mixer_controls::sync_channel_to_playback(channel, mixer, state.services.playback->player());
  state.services.drum_pads.pad(channel) = drum_pads::DrumPad{};
  analytics::service::track(AnalyticsEvent("channel_reset").prop("channel", static_cast<std::uint64_t>(channel)));
  // Stops the voice and forgets a waiting hit, so a decode finishing later
  // cannot start the old sample.
  playback_port(state).stop_pad(channel);
  state.ui.status = fmt::format("Track {} cleared", labels::slot_label(channel));
  state.ui.unsaved_changes = true;
}

// A bounce that finished while the question was open is not cancelled
// after the fact: its files stay and its result stays on screen.
void cancel_bounce(AppState& state) {
  if (!state.ui.bounce_running) return;
  ::app::modals::bounce::cleanup_bounce(state);
  state.ui.set_notification("Bounce cancelled", state.now(), NotificationDuration::of_seconds(2));
}

}  // namespace

void run_pending_action(const PendingAction& action, AppState& state, const ConfirmSeams& seams) {
  using A = PendingAction;
  if (action.get_if<A::Quit>() != nullptr) {
    state.ui.should_quit = true;
  } else if (action.get_if<A::FactoryReset>() != nullptr) {
    factory_reset(state, seams);
  } else if (const auto* reset = action.get_if<A::ResetChannel>()) {
    reset_channel(reset->channel, state);
  } else if (const auto* shorten = action.get_if<A::ShortenLoop>()) {
    shorten_loop(shorten->slot, state);
  } else if (const auto* clear = action.get_if<A::ClearLoop>()) {
    clear_loop(clear->slot, state);
  } else if (const auto* tracks = action.get_if<A::ClearTracks>()) {
    clear_tracks(tracks->slot, tracks->pad, state);
  } else if (const auto* scene = action.get_if<A::ClearScene>()) {
    clear_scene(scene->scene, state);
  } else if (action.get_if<A::CancelBounce>() != nullptr) {
    cancel_bounce(state);
  } else if (const auto* overwrite = action.get_if<A::OverwriteProject>()) {
    save_project_named(state, overwrite->name);
  }
  // A new or loaded session is shown from its first pad.
  bool to_first_pad = false;
  if (action.get_if<A::NewProject>() != nullptr) {
    to_first_pad = start_new_project(state);
  } else if (const auto* load = action.get_if<A::LoadProject>()) {
    to_first_pad = load_project_at(state, load->path);
  }
  state.location.back();
  if (to_first_pad) state.location.navigate(Route::Pads{0, PadView::Root});
}

void confirm(const term::KeyEvent& key, AppState& state, const ConfirmSeams& seams) {
  AppUiState& ui = state.ui;
  if (!ui.confirm_modal) return;
  switch (key.code.kind()) {
    case term::KeyCodeKind::Left:
    case term::KeyCodeKind::Right:
    case term::KeyCodeKind::Tab:
      ui.confirm_modal->confirm_selected = !ui.confirm_modal->confirm_selected;
      return;
    case term::KeyCodeKind::Esc:
      ui.confirm_modal.reset();
      state.location.back();
      return;
    case term::KeyCodeKind::Enter: {
      std::optional<PendingAction> action = std::move(ui.pending_action);
      ui.pending_action.reset();
      const bool confirmed = ui.confirm_modal->confirm_selected;
      ui.confirm_modal.reset();
      if (confirmed && action) {
        run_pending_action(*action, state, seams);
      } else {
        state.location.back();
      }
      return;
    }
    default:
      return;
  }
}

}  // namespace app::handlers::modals
