#include "app/state.hpp"

#include <utility>

namespace app {

std::string_view debug_name(AppTab tab) {
  switch (tab) {
    case AppTab::Create: return "Create";
    case AppTab::Perform: return "Perform";
    case AppTab::Midi: return "Midi";
  }
  return "Create";
}

AppUiState AppUiState::initial(settings::SettingsConfig settings, TimePoint start) {
  AppUiState ui;
  ui.settings = std::move(settings);
  // The PERFORM tab shows and toggles the bank the settings saved; starting
  // on A whatever was saved would show "Bank A" while bank B plays.
  ui.fx_bank_b = ui.settings.perform_fx.active_bank == perform_fx::FxBank::B;
  ui.levels_refreshed_at = start;
  return ui;
}

void AppUiState::set_notification(std::string text, TimePoint now, NotificationDuration duration) {
  notification = Notification{std::move(text), now, duration};
}

void AppUiState::reset_running_bounce() {
  bounce_capture.reset();
  bounce_chunk_rx.reset();
  bounce_chunks = {};
  bounce_running = false;
  bounce_started_at.reset();
  bounce_output_path.clear();
  bounce_playlist = {};
  bounce_playlist_index = 0;
  bounce_total_samples = 0;
  bounce_sample_rate = kFallbackSampleRate;
  bounce_options = BounceOptions{};
  bounce_channel_colors = filled_video_colors();
  bounce_duck_sources = {};
}

void AppUiState::release() {
  // Defaulted move assignment assigns member by member in declared order, so
  // each owned value is released in that order.
  *this = AppUiState{};
}

AppState::AppState(AppUiState ui_state, AppServices service_handles, std::shared_ptr<const core::Clock> clock)
    : ui(std::move(ui_state)), services(std::move(service_handles)), clock_(std::move(clock)) {}

AppState::~AppState() {
  ui.release();
  services.release();
  location = Location{};
}

void open_confirm_dialog(AppState& state, PendingAction action, ConfirmOpener::Screen screen) {
  ConfirmModal texts = confirm_texts(action, ConfirmOpener{screen, state.ui.project_name});
  state.ui.set_pending_action(std::move(action));
  state.ui.show_confirm_modal(std::move(texts));
  state.location.navigate(Route::modal(ModalRoute::Confirm));
}

}  // namespace app
