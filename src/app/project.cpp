/*
 * Turns the running application into a session and back, and builds the project operations on
 * those two directions. Loading reads a file into a session, stops playback, swaps the session
 * into the services, starts decoding and the mixer from them, and then brings the interface state
 * in line. Saving goes the other way: a snapshot of interface state and services is wrapped in a
 * project file, and the open project's path, name and unsaved flag change only once the write has
 * succeeded. Loads and saves share services.known_project.
 */
#include "app/project.hpp"

#include <system_error>
#include <utility>

#include "analytics/event/analytics_event.hpp"
#include "analytics/service/service.hpp"
#include "app/assembly.hpp"
#include "app/loops/session.hpp"
#include "app/mixer_controls.hpp"
#include "app/pads/prefetch.hpp"
#include "drum_pads/state.hpp"
#include "platform/folders.hpp"
#include "state/project.hpp"

namespace app {

namespace project {

// The way back is split: apply_session_to_services restores what came from the services, and
// take_session_flags the three interface settings. A field added here needs its counterpart in one
// of them, or it is saved and never restored. The project path and name are not read back from the
// session; the callers set them.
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
    // With an error code the check does not throw, so a folder that cannot be examined, such as
    // one on a drive that is gone, falls through to the home folder.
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
  // Reads the pads moved in above; called before that, it would pin the files of the previous
  // session.
  services.playback->set_pinned_paths(services.drum_pads.paths());
  return {};
}

namespace {

using analytics::event::AnalyticsEvent;

constexpr NotificationDuration kNewProjectNotice = NotificationDuration::of_seconds(2);

// Counts pads that have a path, without looking whether the file still exists.
std::uint64_t pad_count(const AppServices& services) {
  std::uint64_t count = 0;
  for (const state::SavedPad& pad : services.drum_pads.to_saved()) count += pad.path ? 1 : 0;
  return count;
}

// A slot without events does not count: slots holding 4, 0 and 9 events give 2.
std::uint64_t loop_count(const AppServices& services) {
  std::uint64_t count = 0;
  for (const state::SavedLoop& loop : services.loops.to_saved()) count += loop.events.empty() ? 0 : 1;
  return count;
}

// The counts are taken from the services at the time of the call, so an event about a loaded
// project must be built after its session has been applied.
AnalyticsEvent with_counts(AnalyticsEvent event, const AppServices& services) {
  return std::move(event)
      .prop("pad_count", pad_count(services))
      .prop("loop_count", loop_count(services))
      .prop("scene_count", std::uint64_t{count_scenes(services)});
}

// The new session's pads decode ahead and its mixer reaches the player.
void start_session_playback(AppState& state) {
  // Both calls work from what the services hold now, so this may run only after the session has
  // been applied.
  pads::prefetch_drum_pads(state);
  mixer_controls::sync_all_controls_to_playback(state.services.mixer, state.services.playback->player());
}

// Kept apart from apply_session_to_services because that function is given only the services and
// cannot reach the interface state.
void take_session_flags(AppUiState& ui, const state::SessionState& session) {
  ui.autoplay = session.autoplay;
  ui.pad_jump = session.pad_jump;
  ui.quantize_params = session.quantize_params;
}

void track_saved(bool is_new, const AppServices& services) {
  analytics::service::track(with_counts(AnalyticsEvent("project_saved").prop("is_new", is_new), services));
}

}  // namespace

core::Result<void> new_project(AppState& state) {
  const state::SessionState session{};
  // Ends the old pads' voices and waiting hits before the pads are replaced, so that none is heard
  // in the new session.
  state.services.playback->stop_all();
  if (auto applied = apply_session_to_services(state.services, session); !applied) return applied;
  start_session_playback(state);
  AppUiState& ui = state.ui;
  ui.project_path.reset();
  ui.project_name.reset();
  ui.unsaved_changes = false;
  take_session_flags(ui, session);
  reset_transient_ui(ui);
  ui.set_notification("New project", state.now(), kNewProjectNotice);
  analytics::service::track(AnalyticsEvent("project_new_created"));
  return {};
}

core::Result<LoadReport> load_project(AppState& state, const std::filesystem::path& path,
                                      const fs::FileSystem& files) {
  // Read before playback is stopped, so a file that does not load leaves the current session
  // sounding.
  core::Result<state::ProjectFile> project = state::ProjectFile::load(path, files, &state.services.known_project);
  if (!project) return core::fail(std::move(project).error());
  state::SessionState session = std::move(project->session);
  std::string name = std::move(project->name);

  state.services.playback->stop_all();
  if (auto applied = apply_session_to_services(state.services, session); !applied) {
    return core::fail(std::move(applied).error());
  }
  start_session_playback(state);
  AppUiState& ui = state.ui;
  // Takes the path that was asked for, not the one stored in the session, which may be out of date
  // if the file was moved or copied.
  ui.project_path = path.string();
  ui.project_name = std::move(name);
  ui.unsaved_changes = false;
  take_session_flags(ui, session);
  reset_transient_ui(ui);
  // Counted once, so that the caller's report and the analytics event give the same number.
  const LoadReport report{state.services.drum_pads.missing_file_pads().size()};
  // Comes after the reset, which would wipe an announcement made in the status line.
  init::check_missing_samples(ui, state.services, state.now());
  analytics::service::track(with_counts(AnalyticsEvent("project_loaded"), state.services)
                                .prop("missing_samples", std::uint64_t{report.missing_samples}));
  return report;
}

core::Result<std::filesystem::path> save_project_as(AppState& state, std::string_view name,
                                                    const fs::FileSystem& files) {
  core::Result<std::filesystem::path> path = state::project_path_for_name(name, files);
  if (!path) return path;
  // Must be read before the path is set below, after which it would be true every time. A save
  // counts as new when no project was open, so saving an open project under another name reports
  // is_new as false.
  const bool was_open = state.ui.project_path.has_value();
  state::ProjectFile project =
      state::ProjectFile::from_session(build_session_state(state.ui, state.services), std::string(name), state.clock());
  if (auto saved = project.save(*path, state.clock(), files, &state.services.known_project); !saved) {
    return core::fail(std::move(saved).error());
  }
  state.ui.project_path = path->string();
  state.ui.project_name = std::string(name);
  state.ui.unsaved_changes = false;
  track_saved(!was_open, state.services);
  return path;
}

core::Result<std::filesystem::path> save_current_project(AppState& state, const fs::FileSystem& files) {
  if (!state.ui.project_path) return core::fail("No project path set");
  const std::filesystem::path path(*state.ui.project_path);
  // A project can have a path but no name; it is then saved as "Untitled".
  std::string name = state.ui.project_name.value_or("Untitled");
  // A file that has gone or cannot be read is written anew, with a fresh
  // creation time.
  std::optional<std::string> created_at =
      state::ProjectFile::stored_created_at(path, files, &state.services.known_project);
  state::ProjectFile project =
      state::ProjectFile::from_session(build_session_state(state.ui, state.services), std::move(name), state.clock());
  // from_session is given the present time, so without this line a project created at 09:00 and
  // saved again at 17:00 would claim to be from 17:00. The old value has to be fetched before the
  // save replaces the file that holds it.
  if (created_at) project.created_at = std::move(*created_at);
  if (auto saved = project.save(path, state.clock(), files, &state.services.known_project); !saved) {
    return core::fail(std::move(saved).error());
  }
  // Reached only after a successful write; a failed one returns above and the work still counts as
  // unsaved.
  state.ui.unsaved_changes = false;
  track_saved(false, state.services);
  return path;
}

// The project path, name, unsaved flag and session flags must stay untouched here, because the
// callers set them just before this call.
void reset_transient_ui(AppUiState& ui) {
  ui.selected_audio.reset();
  ui.selected_path.reset();
  ui.chop_view = false;
  ui.chop_mode.fill(false);
  ui.playing_chop.reset();
  ui.remote_load_channel.reset();
  ui.selected_loop = 0;
  ui.selected_scene = 0;
  ui.scene_edit.reset();
  // Empties each set in place; the number of slots stays the same.
  for (auto& pads : ui.loop_triggered_pads) pads.clear();
  ui.sequence_editor = ui::loop_visualizer::SequenceEditorState{};
  // No value means no level at all, which differs from a level of 0.
  ui.pad_levels.fill(std::nullopt);
  ui.loop_cycle_counts.fill(0);
  ui.status.clear();
}

// Scene slots without loops add nothing, so a session with only empty scenes counts 0 however many
// slots there are.
std::size_t count_scenes(const AppServices& services) {
  std::size_t count = 0;
  for (const scenes::SceneSlot& scene : services.scenes.scenes) count += scene.has_loops() ? 1 : 0;
  return count;
}

}  // namespace project

// Being const, this leaves the unsaved flag as it is: storing the session does not count as saving
// the project.
core::Result<void> AppState::save_state() const {
  const state::SessionState snapshot = project::build_session_state(ui, services);
  return snapshot.save();
}

}  // namespace app
