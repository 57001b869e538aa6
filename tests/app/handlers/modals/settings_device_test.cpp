// The settings dialog's Output Device row against the real audio library,
// with the sound servers of the test services: its choices are the devices
// the library lists, named byte for byte, after the system default.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/modals/settings.hpp"
#include "audio/engine/portaudio_backend.hpp"
#include "support/analytics_recorder.hpp"
#include "support/app_state_fixture.hpp"
#include "support/temp_home.hpp"
#include "support/test_services.hpp"

namespace {

namespace dialog = app::modals::settings;

TEST(SettingsDevice, OutputDeviceChoicesAreTheAudioLibrarysDevices) {
  VELKO_REQUIRE_TEST_SERVICES();
  std::vector<std::string> names;
  {
    auto backend = audio::engine::PortAudioBackend::create();
    ASSERT_TRUE(backend) << backend.error().full_message();
    auto devices = (*backend)->output_devices();
    ASSERT_TRUE(devices) << devices.error().full_message();
    for (const auto& device : *devices) names.push_back(device.name);
  }
  ASSERT_FALSE(names.empty()) << "the test services offer no output device";

  test_support::TempHome home;
  test_support::AnalyticsRecorder analytics;
  test_support::AppStateFixture fixture;
  app::AppState& state = fixture.state();
  dialog::handle_settings_action(dialog::SettingsAction::OutputDevice, +1, state);
  EXPECT_EQ(state.ui.settings.audio.output_device, std::optional<std::string>(names.front()));
  dialog::handle_settings_action(dialog::SettingsAction::OutputDevice, -1, state);
  EXPECT_FALSE(state.ui.settings.audio.output_device);
  dialog::handle_settings_action(dialog::SettingsAction::OutputDevice, -1, state);
  EXPECT_EQ(state.ui.settings.audio.output_device, std::optional<std::string>(names.back()));
}

}  // namespace
