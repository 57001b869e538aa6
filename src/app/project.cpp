#include "app/project.hpp"

#include <system_error>
#include <utility>

#include "app/loops/session.hpp"
#include "drum_pads/state.hpp"
#include "platform/folders.hpp"

namespace app {

namespace project {

state::SessionState build_session_state(const AppUiState& ui, const AppServices& services) {
  state::SessionState session;
  session.last_directory = services.navigator.current_dir();
  session.autoplay = ui.autoplay;
  session.pad_jump = ui.pad_jump;
  const auto pads = services.drum_pads.to_saved();
  session.drum_pads.assign(pads.begin(), pads.end());
  session_parts::write_sample_types(services.sample_types, session);
  session_parts::write_mixer(services.mixer, session);
  app::loops::snapshot_loops_and_scenes(services, session);
  session.quantize_params = ui.quantize_params;
  if (ui.project_path) session.current_project_path = std::filesystem::path(*ui.project_path);
  session.current_project_name = ui.project_name;
  return session;
}

std::filesystem::path session_folder(const state::SessionState& session) {
  if (session.last_directory) {
    std::error_code error;
    if (std::filesystem::is_directory(*session.last_directory, error) && !error) return *session.last_directory;
  }
  if (std::optional<std::filesystem::path> home = platform::home_dir()) return *home;
  return ".";
}

core::Result<void> apply_session_to_services(AppServices& services, const state::SessionState& session) {
  return apply_session_to_services(services, session, session_parts::open_navigator);
}

core::Result<void> apply_session_to_services(AppServices& services, const state::SessionState& session,
                                             const session_parts::NavigatorOpener& open_navigator) {
  // Everything new is built before anything is replaced, so a folder that
  // cannot be listed leaves the running session exactly as it was.
  core::Result<fs::FsNavigator> navigator = open_navigator(session_folder(session));
  if (!navigator) return core::fail(std::move(navigator).error());
  drum_pads::DrumPads pads = drum_pads::DrumPads::from_saved(state::SessionState::drum_pads_array(session.drum_pads));
  mixer::MixerState mixer = session_parts::mixer_from_session(session);
  sample_type::SampleTypeManager sample_types = session_parts::sample_types_from_session(session);

  services.navigator = std::move(*navigator);
  services.drum_pads = std::move(pads);
  services.mixer = std::move(mixer);
  services.sample_types = std::move(sample_types);
  app::loops::restore_loops_and_scenes(services, session);
  services.output_buffer = mixer::ChannelOutputBuffer{};
  services.playback->set_pinned_paths(services.drum_pads.paths());
  return {};
}

}  // namespace project

core::Result<void> AppState::save_state() const {
  const state::SessionState snapshot = project::build_session_state(ui, services);
  return snapshot.save();
}

}  // namespace app
