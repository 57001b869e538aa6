/*
 * Drives the recorder dialog through its key handler, with null input devices that deliver the
 * samples a test hands them and a clock that moves when told to. Keys arm, stop, keep or discard a
 * take in the recording service, and pump_recording carries the service's progress into the view
 * and the status line. A take therefore needs a fixed order: open, arm, capture samples, tick
 * where the view matters, then stop and keep or discard. The remaining tests cover the input
 * picker with its saved settings, the first-recording milestone, and opening the recorder from the
 * source list.
 */
#include "app/modals/record.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "analytics/service/service.hpp"
#include "app/handlers/dispatch.hpp"
#include "app/handlers/global.hpp"
#include "app/handlers/modals/record.hpp"
#include "app/modals/source_selection.hpp"
#include "audio/recording/milestone.hpp"
#include "source_selection/state.hpp"
#include "support/analytics_recorder.hpp"
#include "support/app_state_fixture.hpp"
#include "support/null_input.hpp"
#include "support/temp_home.hpp"

namespace {

using namespace std::chrono_literals;
using app::ModalRoute;
using app::Route;
using term::KeyCode;
using term::KeyCodeKind;
using term::KeyEvent;
using term::KeyModifiers;
namespace states = audio::recording::states;

KeyEvent code(KeyCodeKind kind) { return {KeyCode::of(kind)}; }
KeyEvent chr(char32_t c, KeyModifiers modifiers = KeyModifiers::None) { return {KeyCode::character(c), modifiers}; }

// Gives the app the null devices in place of the machine's own inputs.
test_support::AppStateOptions with_inputs(const test_support::NullInputs& inputs) {
  test_support::AppStateOptions options;
  options.input_devices = inputs.devices();
  return options;
}

// The members are built in the order they are declared. The temporary home comes first so that
// settings and recordings land in it, and the inputs come before the fixture that takes its
// devices from them.
class RecorderTest : public ::testing::Test {
 protected:
  // Signs in so that events are sent at once, then drops whatever that produced.
  RecorderTest() {
    analytics::service::identify("user-1", "user@example.com");
    analytics.take();
  }

  // Ctrl+R from the pads screen.
  void open() { app::handlers::try_global(state, chr(U'r', KeyModifiers::Control)); }
  void press(const KeyEvent& key) { app::handlers::modals::record(key, state); }
  // The clock moves first, so the pump sees 33 ms as passed; without the pump the view and status
  // would not follow the service.
  void tick() {
    fixture.fake_clock()->advance(33ms);
    app::modals::record::pump_recording(state);
  }
  const audio::recording::RecordingService& service() const { return *state.services.recording; }
  // Delivers frames with the same value on all channels of the stream now open, so an input must
  // be open already. The buffer holds frames times channels samples: 100 frames on a four-channel
  // device would be 400.
  void capture(std::size_t frames, float value) {
    const std::uint16_t channels = inputs.system->input_stream_config()->channels;
    ASSERT_TRUE(inputs.system->capture(std::vector<float>(frames * channels, value)));
  }

  test_support::TempHome home;
  test_support::AnalyticsRecorder analytics;
  test_support::NullInputs inputs = test_support::NullInputs::create({{"Mic", 1}, {"Interface", 4}});
  test_support::AppStateFixture fixture{with_inputs(inputs)};
  app::AppState& state = fixture.state();
};

using recorder_Dialog = RecorderTest;

TEST_F(recorder_Dialog, CtrlROpensTheRecorderOnTheDefaultInput) {
  open();
  EXPECT_TRUE(state.location.current().is_modal(ModalRoute::Record));
  ASSERT_TRUE(state.ui.recording_view);
  EXPECT_EQ(state.ui.recording_view->device_name, "Mic");
  EXPECT_EQ(state.ui.recording_view->channel_label, "Default");
  EXPECT_EQ(state.ui.status, "Recording ready - press [SPACE] to arm");
  EXPECT_THAT(analytics.track_names(), ::testing::ElementsAre("audio_recording_opened"));
}

// A device named in the settings has to exist. The recorder reports it as missing instead of
// falling back to the default input, and neither the view nor the route changes.
TEST_F(recorder_Dialog, ASettingsDeviceThatIsMissingOrEmptyKeepsTheRecorderClosed) {
  for (const std::string name : {"Gone", ""}) {
    state.ui.settings.audio.input_device = name;
    open();
    EXPECT_EQ(state.ui.status, fmt::format("No audio input: input device '{}' not found", name));
    EXPECT_FALSE(state.ui.recording_view);
    EXPECT_TRUE(state.location.current().is<Route::Pads>());
  }
}

// Mic has one channel, so both 3 and 4 are pulled down to 1, which gives the label 1-1.
TEST_F(recorder_Dialog, ASelectionBeyondTheDeviceIsClamped) {
  state.ui.settings.audio.input_device = "Mic";
  state.ui.settings.audio.input_channel = audio::input::StereoChannels{3, 4};
  open();
  ASSERT_TRUE(state.ui.recording_view);
  EXPECT_EQ(state.ui.recording_view->channel_label, "Stereo 1-1");
}

// Right steps forward through the triggers and wraps to Manual after four presses; a capital T and
// Shift with t both step backwards.
TEST_F(recorder_Dialog, TriggerAndThresholdKeys) {
  open();
  std::vector<std::string> shown;
  for (int i = 0; i < 4; ++i) {
    press(code(KeyCodeKind::Right));
    shown.push_back(state.ui.status);
  }
  EXPECT_THAT(shown, ::testing::ElementsAre("Trigger: Threshold", "Trigger: Count-in", "Trigger: Sync Loop",
                                            "Trigger: Manual"));
  press(chr(U'T'));
  EXPECT_EQ(state.ui.status, "Trigger: Sync Loop");
  press(chr(U't', KeyModifiers::Shift));
  EXPECT_EQ(state.ui.status, "Trigger: Count-in");

  // The threshold moves in whole decibels and starts at -26, so 25 presses reach -1 and one more
  // reaches 0.
  for (int i = 0; i < 25; ++i) press(code(KeyCodeKind::Up));
  EXPECT_EQ(state.ui.status, "Threshold: -1 dB");
  press(code(KeyCodeKind::Up));
  EXPECT_EQ(state.ui.status, "Threshold: 0 dB");
  press(chr(U']'));
  EXPECT_EQ(state.ui.status, "Threshold: 0 dB");
  EXPECT_FLOAT_EQ(state.ui.recording_view->threshold, 1.0f);
  // Sixty presses cover the range, and the extra ten show that it stops at the bottom. The view
  // stores the linear level: 0 dB is 1.0 and -60 dB is 10^(-60/20) = 0.001.
  for (int i = 0; i < 70; ++i) press(chr(U'['));
  EXPECT_EQ(state.ui.status, "Threshold: -60 dB");
  EXPECT_FLOAT_EQ(state.ui.recording_view->threshold, 0.001f);
}

// The service is already armed with the old level, so a change in the view alone would have no
// effect on when the take starts. One step down from -26 dB is -27 dB, about 0.0447 as a level.
TEST_F(recorder_Dialog, ThresholdMovedWhileArmedReachesTheService) {
  open();
  press(code(KeyCodeKind::Right));
  press(chr(U' '));
  ASSERT_TRUE(std::holds_alternative<states::Armed>(service().state()));
  EXPECT_EQ(state.ui.status, "Armed: Threshold");
  press(code(KeyCodeKind::Down));
  EXPECT_NEAR(service().threshold(), std::pow(10.0f, -27.0f / 20.0f), 1e-6);
  // Backspace does nothing while armed; Esc disarms.
  press(code(KeyCodeKind::Backspace));
  EXPECT_TRUE(state.location.current().is_modal(ModalRoute::Record));
  press(code(KeyCodeKind::Esc));
  EXPECT_EQ(state.ui.status, "Disarmed");
  EXPECT_TRUE(std::holds_alternative<states::Idle>(service().state()));
}

TEST_F(recorder_Dialog, CountInShowsTheBeatsAndStartsTheTake) {
  open();
  press(code(KeyCodeKind::Right));
  press(code(KeyCodeKind::Right));
  press(chr(U' '));
  std::vector<std::string> shown;
  // The limit of 60 ticks, just under two seconds of fake time, stops the loop if the count-in
  // never ends.
  for (int i = 0; i < 60 && !std::holds_alternative<states::Recording>(service().state()); ++i) {
    tick();
    // Many ticks fall within one beat, so a status is kept only when it differs from the last one.
    if (shown.empty() || shown.back() != state.ui.status) shown.push_back(state.ui.status);
  }
  EXPECT_THAT(shown, ::testing::ElementsAre("Armed: Count-in", "2...", "1...", "0..."));
  EXPECT_TRUE(std::holds_alternative<states::Recording>(service().state()));
}

TEST_F(recorder_Dialog, AKeptTakeOpensInTheTrimViewInPlaceOfTheRecorder) {
  open();
  press(chr(U' '));  // Manual: records at once
  EXPECT_EQ(state.ui.status, "Armed: Manual");
  capture(4'800, 0.5f);
  tick();
  EXPECT_FLOAT_EQ(state.ui.recording_view->meters.meter_history.back(), 0.5f);
  // Gives the take a length on the fake clock before Enter stops it.
  fixture.fake_clock()->advance(1s);
  press(code(KeyCodeKind::Enter));
  EXPECT_EQ(state.ui.status, "Review: [SPACE] Replay  [U] Undo  [ENTER] Keep");
  press(chr(U'k'));

  EXPECT_FALSE(state.ui.recording_view);
  EXPECT_FALSE(state.ui.last_recording);
  // The trim view takes the recorder's place in the history rather than being added on top, which
  // is why going back at the end reaches the pads.
  const auto* trim = state.location.current().get_if<Route::Trim>();
  ASSERT_NE(trim, nullptr);
  const std::filesystem::path kept = trim->file;
  EXPECT_EQ(kept.parent_path(), source_selection::state::recordings_dir());
  EXPECT_THAT(kept.filename().string(), ::testing::MatchesRegex("rec_[0-9-]+_[0-9-]+\\.wav"));
  EXPECT_TRUE(std::filesystem::is_regular_file(kept));
  // The kept take is already in the decoded cache when the trim view opens. It has two channels
  // although Mic delivers one.
  const audio::decode::DecodedAudio* cached = state.services.playback->get_decoded(kept);
  ASSERT_NE(cached, nullptr);
  EXPECT_EQ(cached->channels, 2);
  EXPECT_THAT(analytics.track_names(), ::testing::IsSupersetOf({"audio_recording_kept"}));
  // Back from the trim view lands where the recorder was opened.
  state.location.back();
  EXPECT_TRUE(state.location.current().is<Route::Pads>());
}

// Esc during a take throws it away without a review. Space ends a take and leads to the review,
// where U discards it, returns the service to idle and empties the meter history.
TEST_F(recorder_Dialog, DiscardingInReviewAndDuringATake) {
  open();
  press(chr(U' '));
  capture(100, 0.5f);
  press(code(KeyCodeKind::Esc));
  EXPECT_EQ(state.ui.status, "Recording discarded");
  EXPECT_TRUE(std::holds_alternative<states::Idle>(service().state()));

  press(chr(U' '));
  capture(100, 0.5f);
  press(chr(U' '));
  ASSERT_TRUE(std::holds_alternative<states::Recorded>(service().state()));
  press(chr(U'u'));
  EXPECT_EQ(state.ui.status, "Recording discarded - press [SPACE] to record again");
  EXPECT_TRUE(std::holds_alternative<states::Idle>(service().state()));
  EXPECT_TRUE(state.ui.recording_view->meters.meter_history.empty());
}

// In idle, q asks the app to quit and leaves the dialog open, so the flag is cleared before Esc is
// tried on the same dialog.
TEST_F(recorder_Dialog, QuitsInIdleAndLeavesWithEsc) {
  open();
  press(chr(U'q'));
  EXPECT_TRUE(state.ui.should_quit);
  state.ui.should_quit = false;
  press(code(KeyCodeKind::Esc));
  EXPECT_FALSE(state.ui.recording_view);
  EXPECT_TRUE(state.location.current().is<Route::Pads>());
  EXPECT_EQ(state.ui.status, "");
}

// The first Enter shows the current input and the second opens the picker, so a single press
// cannot change the device.
TEST_F(recorder_Dialog, TheSecondEnterOpensThePickerWhoseChoiceIsSaved) {
  open();
  press(code(KeyCodeKind::Enter));
  EXPECT_EQ(state.ui.status, "Input: Mic | Default  [Enter] Change");
  EXPECT_FALSE(state.ui.input_device_modal);
  press(code(KeyCodeKind::Enter));
  ASSERT_TRUE(state.ui.input_device_modal);
  // This refers into the optional that the accepting Enter empties, so it must not be used after
  // that key; the later checks read the state again.
  const auto& picker = *state.ui.input_device_modal;
  ASSERT_EQ(picker.devices.size(), 2u);
  EXPECT_TRUE(picker.devices[0].is_default);
  EXPECT_EQ(picker.channel_options.size(), 2u);

  press(code(KeyCodeKind::Down));
  // Moving to another device rebuilds the channel options: one channel gives 2 of them, four
  // channels give 7.
  EXPECT_EQ(state.ui.input_device_modal->channel_options.size(), 7u);
  press(code(KeyCodeKind::Tab));
  press(code(KeyCodeKind::Up));  // wraps to the last option
  press(code(KeyCodeKind::Enter));
  EXPECT_EQ(state.ui.status, "Input: Interface | Stereo 3-4");
  EXPECT_FALSE(state.ui.input_device_modal);
  EXPECT_EQ(state.ui.recording_view->device_name, "Interface");
  // Loading again from the file proves that the choice was written and not just held in memory.
  const settings::SettingsConfig saved = settings::SettingsConfig::load();
  EXPECT_EQ(saved.audio.input_device, "Interface");
  EXPECT_EQ(saved.audio.input_channel, (audio::input::ChannelSelection{audio::input::StereoChannels{3, 4}}));
}

// The device must open before anything is stored. On failure the picker stays up for another
// choice, the settings keep no device, and the recorder stays on Mic.
TEST_F(recorder_Dialog, AFailedDeviceChangeKeepsThePickerAndTheSettings) {
  open();
  press(code(KeyCodeKind::Enter));
  press(code(KeyCodeKind::Enter));
  // Refused only after the recorder has opened, so the failure belongs to the change itself.
  inputs.system->refuse_input("Interface");
  press(code(KeyCodeKind::Down));
  press(code(KeyCodeKind::Enter));
  EXPECT_EQ(state.ui.status, "Failed to change device: The null input 'Interface' refuses to open");
  EXPECT_TRUE(state.ui.input_device_modal);
  EXPECT_FALSE(state.ui.settings.audio.input_device);
  EXPECT_EQ(state.ui.recording_view->device_name, "Mic");
  const auto exceptions = analytics.take_exceptions();
  ASSERT_EQ(exceptions.size(), 2u);  // the service's and the picker's
  EXPECT_EQ(exceptions[1].exception_type, "InputDeviceChangeError");
}

TEST_F(recorder_Dialog, TheFirstKeptTakeIsRememberedInTheSettingsOnce) {
  // Both flags are shared by the whole process, so another test may have set them; without this
  // reset the milestone could already count as sent.
  audio::recording::FIRST_RECORDING_MILESTONE_SENT.store(false);
  audio::recording::FIRST_RECORDING_MILESTONE_NEEDS_SAVE.store(false);
  // Two complete takes, with the milestone applied after each, show that the second one sends
  // nothing more.
  for (int take = 0; take < 2; ++take) {
    open();
    press(chr(U' '));
    capture(100, 0.5f);
    press(chr(U' '));
    press(code(KeyCodeKind::Enter));
    // Keeping a take leads to the trim view; going back puts the next round on the pads again.
    state.location.back();
    app::modals::record::apply_first_recording_milestone(state);
  }
  EXPECT_TRUE(state.ui.settings.analytics.first_recording_completed);
  EXPECT_TRUE(settings::SettingsConfig::load().analytics.first_recording_completed);
  EXPECT_THAT(analytics.track_names(), ::testing::Contains("milestone_first_recording").Times(1));
}

// The same choice is made with and without an input device. With one, the recorder remembers
// channel 4 as the pad to load; without one, the route stays on the source list, the status says
// why, and no channel is remembered.
TEST(recorder_Source, RecordInTheSourceListOpensTheRecorderForThePad) {
  test_support::TempHome home;
  for (const bool with_input : {true, false}) {
    SCOPED_TRACE(with_input);
    auto inputs = test_support::NullInputs::create(with_input ? std::vector<test_support::NullInputDevice>{{"Mic", 1}}
                                                              : std::vector<test_support::NullInputDevice>{});
    test_support::AppStateFixture fixture(with_inputs(inputs));
    app::AppState& state = fixture.state();
    app::modals::source_selection::open_source_selection_modal(state, 0, 4, {});
    state.location.navigate(Route::modal(ModalRoute::SourceSelection));
    app::modals::source_selection::choose_source(state, app::SampleSource::AudioRecordIn, {});
    EXPECT_FALSE(state.ui.source_selection);
    if (with_input) {
      EXPECT_TRUE(state.location.current().is_modal(ModalRoute::Record));
      EXPECT_EQ(state.ui.remote_load_channel, 4u);
      // The recorder replaced the source route: leaving returns to the pads.
      app::modals::record::leave_audio_recording(state);
      EXPECT_TRUE(state.location.current().is<Route::Pads>());
    } else {
      EXPECT_TRUE(state.location.current().is_modal(ModalRoute::SourceSelection));
      EXPECT_EQ(state.ui.status, "No audio input: no input device available");
      EXPECT_FALSE(state.ui.remote_load_channel);
    }
  }
}

}  // namespace
