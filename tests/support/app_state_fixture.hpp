#pragma once
// Builds a complete app::AppState for tests, benchmarks and the snapshot
// tool, without start-up: default settings (or given ones), the interface
// state's initial values at the clock's current instant, the services with
// a file browser on a fresh empty folder that the fixture owns and removes,
// a playback service without an output device (unless one is given), no
// stars, and the route "/pads/0". The clock is a FakeClock unless one is
// given.
//
// Named fixtures put the state into a known picture for snapshots:
//   "empty"    no pads, route "/pads/0" (the default)
//   "perform"  the PERFORM tab's picture: three bindings (keys "b", "a",
//              "A") in bank A of the active profile, one effect waiting and
//              two sounding (switch to the tab with F2)
//   "bounce"   no player; scene 2 selected; stopped loops of 88,200, 44,100
//              and 3,307,500 frames in scenes 2 (repeats 2), 3 and 4, every
//              scene PlayNextScene, scene 5 empty
// Other modules add theirs to the table in the .cpp.
//
// Use from one thread; the fixture must outlive every use of its state.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/state.hpp"
#include "audio/input/devices.hpp"
#include "core/clock.hpp"
#include "playback/service.hpp"
#include "settings/config.hpp"
#include "support/fake_clock.hpp"

namespace test_support {

struct AppStateOptions {
  // Null: a FakeClock the fixture makes (see fake_clock()).
  std::shared_ptr<const core::Clock> clock;
  settings::SettingsConfig settings{};
  // None: a fresh empty folder under the system's temporary folder.
  std::optional<std::filesystem::path> browser_folder{};
  // Empty: deviceless_playback().
  std::function<std::unique_ptr<playback::PlaybackService>()> make_playback{};
  // The recording service's inputs; none: a system without input devices.
  std::optional<audio::input::InputDevices> input_devices{};
};

// A playback service with the shipping decoder on two workers, no output
// device and no stem tool.
std::unique_ptr<playback::PlaybackService> deviceless_playback();

class AppStateFixture {
 public:
  explicit AppStateFixture(AppStateOptions options = {});
  ~AppStateFixture();
  AppStateFixture(const AppStateFixture&) = delete;
  AppStateFixture& operator=(const AppStateFixture&) = delete;

  app::AppState& state() { return *state_; }
  const app::AppState& state() const { return *state_; }
  // The fixture's own fake clock; null when a clock was given.
  FakeClock* fake_clock() const { return fake_clock_.get(); }
  const std::filesystem::path& browser_folder() const { return browser_folder_; }

 private:
  std::shared_ptr<FakeClock> fake_clock_;
  std::filesystem::path browser_folder_;
  bool owns_folder_ = false;
  std::unique_ptr<app::AppState> state_;
};

// The names of the fixtures, "empty" first.
std::vector<std::string_view> fixture_names();
// Puts `state` into the named picture; false for an unknown name.
bool apply_fixture(std::string_view name, app::AppState& state);

}  // namespace test_support
