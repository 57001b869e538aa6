/*
 * Builds the services record step by step, each step using what the earlier ones left. The one
 * step that can return an error runs first; pads, mixer and sample types are then restored as
 * locals, and the library starts before playback because playback takes its handle. Once the
 * record exists, the locals move into it, and the loop manager, effect channels and pinned paths
 * are set up from the playback service it now owns. Outside resources are reached through the
 * dependencies argument, which the shorter overload fills with the production set.
 */
#include "app/assembly.hpp"

#include <fmt/format.h>

#include <utility>

#include "app/loops/session.hpp"
#include "app/session_parts.hpp"
#include "drum_pads/state.hpp"
#include "library/db.hpp"
#include "library/handle.hpp"
#include "library/service.hpp"
#include "logging/log.hpp"
#include "source_selection/state.hpp"

namespace app::init {
namespace {

constexpr logging::Logger kLog{"velko_sampler::app::init"};
constexpr auto kMissingSampleNotice = NotificationDuration::of_seconds(2);

// Step 5: library.db and its database thread, or none (logged). The thread
// is the one failure the program cannot go on without.
std::optional<library::LibraryService> start_library(const AssemblyDependencies& deps) {
  // A failed open costs only the library: the caller then hands playback a null handle and leaves
  // the record's library empty.
  core::Result<library::sqlite::Connection> connection = deps.open_library();
  if (!connection) {
    kLog.warn("Failed to initialize audio library, ML caching disabled: {}", connection.error().full_message());
    return std::nullopt;
  }
  // `start` returns the service itself and not a Result, so a failure in it has no way back to the
  // caller as an error.
  library::LibraryService service = library::LibraryService::start(std::move(*connection));
  kLog.info("Audio metadata library initialized");
  return service;
}

// Step 8: the output player's performance-effect channel ends, when the
// player is the real one.
void take_fx_channels(AppServices& services) {
  // Either pointer may be null: there may be no player, or one that is not an output player. Both
  // channel ends then keep the values the record was constructed with.
  audio::player::AudioPlayer* player = services.playback->player();
  const audio::player::OutputPlayer* output = player ? player->as_output_player() : nullptr;
  if (!output) return;
  services.fx_command_tx = output->fx_command_sender();
  services.fx_status_rx = output->fx_status_receiver();
}

// Step 11: the sign-in worker ("Failed to spawn auth worker thread" is
// fatal). Step 12: the idle recording service.
void start_sign_in_service(AppServices& services) { services.auth.emplace(auth::AuthService::start()); }
void create_recording_service(AppServices& services, const AssemblyDependencies& deps) {
  // Dependencies whose input devices have no `make_backend` get the PortAudio ones, so a caller
  // that fills in only some fields still ends up with a recording service.
  services.recording.emplace(source_selection::state::recordings_dir(),
                             deps.input_devices.make_backend ? deps.input_devices : audio::input::InputDevices::portaudio());
}

}  // namespace

// The clock is not set here because its member initialiser already supplies the system clock.
AssemblyDependencies AssemblyDependencies::production() {
  AssemblyDependencies deps;
  deps.open_navigator = session_parts::open_navigator;
  deps.open_library = [] { return library::db::open(); };
  deps.load_settings = [] { return settings::SettingsConfig::load(); };
  deps.make_playback = [](std::shared_ptr<const library::LibraryHandle> library, std::optional<std::string> device,
                          settings::AudioHostChoice host) {
    return playback::PlaybackService::create(std::move(library), std::move(device), host);
  };
  deps.load_stars = [] { return stars::store::StarStore::load(); };
  deps.input_devices = audio::input::InputDevices::portaudio();
  return deps;
}

core::Result<AppServices> create_services_from_saved(const state::SessionState& session,
                                                     const std::filesystem::path& start_folder) {
  return create_services_from_saved(session, start_folder, AssemblyDependencies::production());
}

core::Result<AppServices> create_services_from_saved(const state::SessionState& session,
                                                     const std::filesystem::path& start_folder,
                                                     const AssemblyDependencies& deps) {
  // Nothing has been started when this returns early, so there is nothing to stop or join on the
  // error path.
  core::Result<fs::FsNavigator> navigator = deps.open_navigator(start_folder);
  if (!navigator) return core::fail(std::move(navigator).error());

  drum_pads::DrumPads pads = drum_pads::DrumPads::from_saved(state::SessionState::drum_pads_array(session.drum_pads));
  mixer::MixerState mixer = session_parts::mixer_from_session(session);
  sample_type::SampleTypeManager sample_types = session_parts::sample_types_from_session(session);

  std::optional<library::LibraryService> library = start_library(deps);
  std::shared_ptr<const library::LibraryHandle> library_handle;
  // The handle must be taken before `library` is moved into the record below. Without a library
  // the pointer stays null, and playback is created with that.
  if (library) library_handle = std::make_shared<const library::LibraryHandle>(library->handle());

  const settings::SettingsConfig settings = deps.load_settings();
  // The device and host come from the settings just read, not from the session.
  std::unique_ptr<playback::PlaybackService> playback =
      deps.make_playback(std::move(library_handle), settings.audio.output_device, settings.audio.audio_host);

  AppServices services(std::move(*navigator), std::move(playback), deps.load_stars());
  services.sample_types = std::move(sample_types);
  services.drum_pads = std::move(pads);
  services.mixer = std::move(mixer);
  // The loop manager is given the playback service by dereference, so this must come after the
  // constructor has taken ownership of it. `playback` itself is empty by then.
  services.loops = app::loops::make_loop_manager(deps.clock, *services.playback);
  services.library = std::move(library);
  take_fx_channels(services);
  start_sign_in_service(services);
  create_recording_service(services, deps);
  // The pads' files stay cached from their first decode on.
  services.playback->set_pinned_paths(services.drum_pads.paths());
  return services;
}

// A missing player and a player without a rate both end as an empty optional and take the
// fallback. A rate that is present is passed on unchanged.
std::uint32_t manager_sample_rate(const playback::PlaybackService& playback) {
  const audio::player::AudioPlayer* player = playback.player();
  const std::optional<std::uint32_t> rate = player ? player->output_sample_rate() : std::nullopt;
  return rate.value_or(kFallbackManagerSampleRate);
}

void check_missing_samples(AppUiState& ui, const AppServices& services, std::chrono::steady_clock::time_point now) {
  // With nothing missing the function returns before touching the interface, so a notification
  // already on show stays. The return also guarantees that `front()` below has an element.
  const std::vector<drum_pads::MissingPad> missing = services.drum_pads.missing_file_pads();
  if (missing.empty()) return;
  std::string text = missing.size() == 1 ? fmt::format("Missing sample: {}", missing.front().display_name)
                                         : fmt::format("{} samples missing", missing.size());
  ui.set_notification(std::move(text), now, kMissingSampleNotice);
}

}  // namespace app::init
