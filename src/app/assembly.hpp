#pragma once
// The service assembly: builds the services record (AppServices) from the
// session loaded at start-up and the start folder, and the start-up report
// of pads whose sample files are missing. `run` calls
// create_services_from_saved once, after loading state.json, and moves the
// result into the application state; check_missing_samples runs once the
// start-up state is complete, and again after every project load.
//
// The file navigator comes first: when the start folder cannot be listed
// nothing else is opened or started. Then the pads, the mixer and the
// per-file settings are restored, library.db is opened and its database
// thread started (the program runs without a library when that fails), the
// playback service starts its workers and the output device, and the stars
// are read. The loop manager starts with ten empty slots at the output's
// rate and an unconnected bridge; loops and scenes stay empty here (`run`
// restores them once the loop-scheduler runs). Log records carry the target "velko_sampler::app::init".
//
// Main thread, during start-up.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/services.hpp"
#include "app/session_parts.hpp"
#include "app/state.hpp"
#include "audio/input/devices.hpp"
#include "core/clock.hpp"
#include "core/error.hpp"
#include "fs/navigator.hpp"
#include "library/sqlite.hpp"
#include "playback/service.hpp"
#include "settings/config.hpp"
#include "stars/store.hpp"
#include "state/persistence.hpp"

namespace app::init {

// The sample rate of the loop and scene managers without an output rate.
inline constexpr std::uint32_t kFallbackManagerSampleRate = 44100;

// What the assembly opens and starts, each replaceable for tests. Every
// field defaults to the production form.
struct AssemblyDependencies {
  // Lists the start folder (fs::FsNavigator::open).
  session_parts::NavigatorOpener open_navigator;
  // Opens library.db in the configuration folder (library::db::open).
  std::function<core::Result<library::sqlite::Connection>()> open_library;
  // Reads config.json once more, for the output device (SettingsConfig::load).
  std::function<settings::SettingsConfig()> load_settings;
  // Starts the playback service (PlaybackService::create).
  std::function<std::unique_ptr<playback::PlaybackService>(std::shared_ptr<const library::LibraryHandle>,
                                                           std::optional<std::string> output_device,
                                                           settings::AudioHostChoice audio_host)>
      make_playback;
  // Reads stars.json, else bookmarks.json (StarStore::load).
  std::function<stars::store::StarStore()> load_stars;
  // The recording service's input devices (PortAudio on the settings' host).
  audio::input::InputDevices input_devices;
  // The application state's clock: the loop manager reads its instants
  // from it, so that they compare with the ticks' (the system clock).
  std::shared_ptr<const core::Clock> clock = std::make_shared<core::SystemClock>();

  // The production forms.
  static AssemblyDependencies production();
};

// Builds the services from `session` (read only) on `start_folder`. Only the
// navigator can fail: its error is returned at once, before anything else
// is built, opened or started. A library that cannot be opened is logged as
// "Failed to initialize audio library, ML caching disabled: {}" and left
// out. A library thread that cannot be started stops the program with
// "failed to spawn thread".
[[nodiscard]] core::Result<AppServices> create_services_from_saved(const state::SessionState& session,
                                                                   const std::filesystem::path& start_folder);
[[nodiscard]] core::Result<AppServices> create_services_from_saved(const state::SessionState& session,
                                                                   const std::filesystem::path& start_folder,
                                                                   const AssemblyDependencies& deps);

// The loop and scene managers' sample rate: the output player's rate, or
// 44,100 without a player or rate.
std::uint32_t manager_sample_rate(const playback::PlaybackService& playback);

// Reports the pads whose sample files are missing as the timed
// notification, shown at `now` for 2 seconds: "Missing sample: {}" with the
// pad's name for one, "{} samples missing" for more; nothing for none.
void check_missing_samples(AppUiState& ui, const AppServices& services, std::chrono::steady_clock::time_point now);

}  // namespace app::init
