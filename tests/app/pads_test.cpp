// Putting samples on pads, and the "file_extension" value that the pad,
// preview and star events share.
#include "app/pads.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "app/file_extension.hpp"
#include "app/state.hpp"
#include "app/transport_fixture.hpp"
#include "fs/faulty_file_system.hpp"
#include "logging/capture.hpp"
#include "settings/config.hpp"
#include "support/temp_home.hpp"

namespace {

namespace stdfs = std::filesystem;
// Calls file_extension_property directly, with no application state. EXPECT_EQ does not stop the
// test, so each failing row prints its path and the later rows still run.
TEST(AppFileExtensionProperty, OneRuleForEveryEvent) {
  struct Case {
    std::string path;
    std::string expected;
  };
  const std::vector<Case> cases{
      {"/kit/kick.wav", "wav"},
      {"/kit/Snare.WAV", "WAV"},            // case kept
      {"/kit/loop.tar.aiff", "aiff"},       // the last dot
      {"/kit/noextension", "unknown"},
      {"/kit/.hidden", "unknown"},          // a leading dot is no extension
      {"/kit/.hidden.wav", "wav"},
      {"/kit/bad.w\xff" "v", "unknown"},    // not valid text
      {"/kit.d/plain", "unknown"},          // a dot in a folder does not count
  };
  for (const Case& c : cases) {
    EXPECT_EQ(app::file_extension_property(c.path), c.expected) << c.path;
  }
}

// Adds to the transport fixture short accessors and a file system that can be told to refuse
// operations. Each test sets up the state, calls assign(), then checks the pad, the status, the
// onboarding progress and the recorded events.
class AppPadsAssign : public transport_test::TransportFixture {
 protected:
  app::AppUiState& ui() { return state().ui; }
  const drum_pads::DrumPad& pad(std::size_t index) { return state().services.drum_pads.pad(index); }
  const settings::OnboardingConfig& onboarding() { return ui().settings.onboarding; }
  // The index counts from zero, so it is one less than the number in most status texts. The
  // defaults serve tests that care only about the pad, not about the file.
  void assign(std::size_t index, const stdfs::path& path = "/kit/kick.wav", std::string name = "kick.wav") {
    app::pads::assign_sample_to_channel(index, path, std::move(name), state(), files);
  }
  // Passes operations through until a test calls fail() on it, which is how the first assignment
  // below can reach config.json.
  test_support::FaultyFileSystem files;
};

// Index 9 is the tenth pad and is labelled 0, while the other pads show their index plus one, such
// as index 4 as pad 5.
TEST_F(AppPadsAssign, TheTenthPadIsLabelledZeroAndCountsOnceForOnboarding) {
  // Both marks are set first so that the checks below can tell that assigning resets them.
  state().services.drum_pads.pad(9).missing = true;
  state().services.drum_pads.pad(9).last_trigger = std::chrono::steady_clock::now();
  assign(9);
  EXPECT_EQ(ui().status, "Assigned to pad 0");
  EXPECT_EQ(pad(9).path, stdfs::path("/kit/kick.wav"));
  EXPECT_EQ(pad(9).name, "kick.wav");
  EXPECT_FALSE(pad(9).missing);
  EXPECT_FALSE(pad(9).last_trigger);
  EXPECT_TRUE(ui().unsaved_changes);
  // Each pad owns one bit of the mask, so index 9 gives 1 << 9, which is 512. The count grows only
  // when the bit was not yet set.
  EXPECT_EQ(onboarding().pads_loaded_mask, 1u << 9);
  EXPECT_EQ(onboarding().samples_loaded_count, 1u);
  // The progress reached config.json.
  EXPECT_EQ(settings::SettingsConfig::load().onboarding.samples_loaded_count, 1u);

  // Taking the events also empties the recorder, so the take at the end of the test sees only the
  // second assignment.
  const std::vector<analytics::event::AnalyticsEvent> events = analytics.take_tracks();
  // This must be an ASSERT, since events[0] on an empty list would be undefined behaviour.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].name(), "pad_assigned");
  EXPECT_EQ(events[0].properties().at("pad_index"), 9);
  EXPECT_EQ(events[0].properties().at("file_extension"), "wav");

  // A second assignment to the same pad, now with neither extension nor name, checks the count,
  // the stored name and the "unknown" value at once.
  assign(9, "/kit/snare", "");
  EXPECT_EQ(onboarding().samples_loaded_count, 1u) << "the same pad twice counts once";
  EXPECT_EQ(pad(9).name, "") << "an empty name is stored too";
  EXPECT_EQ(analytics.take_tracks().at(0).properties().at("file_extension"), "unknown");
}

TEST_F(AppPadsAssign, APendingRequestForThisPadReturnsToItsChannel) {
  ui().remote_load_channel = 4;
  ui().channel_return = 4;
  // Starts on a different channel so that the move to channel 4 can be seen.
  state().services.mixer.selected_channel = 0;
  assign(4);
  EXPECT_EQ(ui().status, "Assigned to channel 5");
  EXPECT_FALSE(ui().remote_load_channel);
  EXPECT_FALSE(ui().channel_return);
  EXPECT_EQ(state().services.mixer.selected_channel, 4u);
  ASSERT_TRUE(ui().channel_detail);
  EXPECT_EQ(ui().channel_detail->channel, 4u);
}

TEST_F(AppPadsAssign, APendingRequestForAnotherPadStays) {
  // The request names channel 2 and the sample goes to pad 4, so the request stays open and no
  // channel view opens.
  ui().remote_load_channel = 2;
  assign(4);
  EXPECT_EQ(ui().status, "Assigned to pad 5");
  EXPECT_EQ(ui().remote_load_channel, 2u);
  EXPECT_FALSE(ui().channel_detail);
}

// Valid pad indexes run from 0 to 9. Index 10 leaves the pads and the onboarding count alone, but
// the status, the unsaved mark and the event still follow.
TEST_F(AppPadsAssign, APadAboveNineStoresNothingButStillReports) {
  const drum_pads::DrumPads before = state().services.drum_pads;
  assign(10);
  EXPECT_EQ(state().services.drum_pads, before);
  EXPECT_EQ(ui().status, "Assigned to pad 11");
  EXPECT_EQ(onboarding().samples_loaded_count, 0u);
  EXPECT_TRUE(ui().unsaved_changes);
  EXPECT_THAT(analytics.track_names(), testing::ElementsAre("pad_assigned"));
}

TEST_F(AppPadsAssign, ARefusedSettingsSaveWarnsAndKeepsTheProgressInMemory) {
  // Creating a file is the step made to fail, so the save cannot write its data.
  files.fail(test_support::FaultyFileSystem::Op::CreateFile, std::make_error_code(std::errc::permission_denied));
  const logging::CaptureSink log;
  assign(0);
  EXPECT_EQ(ui().status, "Assigned to pad 1");
  EXPECT_EQ(pad(0).path, stdfs::path("/kit/kick.wav"));
  EXPECT_EQ(onboarding().samples_loaded_count, 1u);
  EXPECT_TRUE(log.has_containing(logging::Level::Warn, "Failed to save config:"));
  // Reads the settings back from disk, where the count is still 0 although the copy in memory says
  // 1.
  EXPECT_EQ(settings::SettingsConfig::load().onboarding.samples_loaded_count, 0u);
}

}  // namespace
