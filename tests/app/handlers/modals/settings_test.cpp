// The settings dialog: its cursor over the sixteen rows, the value changes
// and their events, what is written when, the commands of the Enter rows and
// where the route goes once an action has ended the dialog. Files go to a
// temporary HOME; refused writes through a faulty file system.
#include "app/handlers/modals/settings.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "analytics/service/service.hpp"
#include "app/handlers/global.hpp"
#include "app/stem_side_playback.hpp"
#include "audio/engine/null_backend.hpp"
#include "fs/faulty_file_system.hpp"
#include "logging/capture.hpp"
#include "platform/folders.hpp"
#include "playback/service.hpp"
#include "settings/config.hpp"
#include "support/analytics_recorder.hpp"
#include "support/app_state_fixture.hpp"
#include "support/temp_home.hpp"

namespace {

namespace dialog = app::modals::settings;
using app::AppState;
using app::ModalRoute;
using app::Route;
using app::SettingsModalState;
using dialog::SettingsRow;
using settings::BufferSizeChoice;
using settings::SampleRateChoice;
using term::KeyCode;
using term::KeyCodeKind;
using term::KeyEvent;
using term::KeyModifiers;
using ::testing::ElementsAre;

// Feeds keys to the settings handler over a test app state, while the outside world (programs,
// files, audio devices, update jobs, the stem tool) is replaced through the seams or by fakes
// placed in the state. The fixture opens the dialog and drains the recorded events, so a test sees
// just the events it causes. A test then moves the cursor to a row, presses a key and reads the
// state, the events and the config file under the temporary HOME. Stepped values stay in memory
// until Esc, while switches and the tutorial restart write at once, so the tests look for the file
// at different moments.
KeyEvent code(KeyCodeKind kind, KeyModifiers modifiers = KeyModifiers::None) { return {KeyCode::of(kind), modifiers}; }

// A runner that answers every probe at once, as a missing program would.
class NoProgramRunner final : public platform::ProcessRunner {
 public:
  // Nothing is started, so the results do not depend on which programs the machine has installed.
  core::Result<platform::ProcessOutput> run(const platform::Command&) override {
    return core::fail("No such file or directory");
  }
};

// A stem side whose tool is installed.
class InstalledStemSide final : public playback::StemSide {
 public:
  // Nothing is ever cached, separating or waiting here; the only thing that changes on this stem
  // side is whether its tool is available.
  std::optional<playback::StemAudio> cached(const std::filesystem::path&, audio::stems::StemType) override {
    return std::nullopt;
  }
  bool tool_available() const override { return available_; }
  // Stores what it is told, so a test can read back through tool_available() what the dialog
  // concluded after a removal.
  void set_tool_available(bool available) override { available_ = available; }
  core::Result<std::optional<playback::StemAudio>> request_stem(const std::filesystem::path&, audio::stems::StemType,
                                                                std::size_t) override {
    // A success holding an empty optional: the request was accepted but there is no stem to hand
    // back. Returning a bare nullopt would blur the difference from a failed request.
    return std::optional<playback::StemAudio>{};
  }
  std::vector<playback::StemResult> collect_finished() override { return {}; }
  std::optional<std::size_t> separating_pad() const override { return std::nullopt; }
  // Returns a reference, so the set has to be a member; a local one would be gone before the
  // caller reads it.
  const std::set<std::size_t>& waiting_pads() const override { return waiting_; }

 private:
  bool available_ = true;
  std::set<std::size_t> waiting_;
};

// Hands over a factory instead of an object, so each call of it makes a fresh stem side whose tool
// counts as installed.
test_support::AppStateOptions installed_stem_tool() {
  return app_test::stem_side_playback(
      []() -> std::unique_ptr<playback::StemSide> { return std::make_unique<InstalledStemSide>(); });
}

// Records what the dialog asks of the update jobs.
class FakeUpdateStarter final : public app::UpdateStarter {
 public:
  // Leaves the status alone, so a change to Checking or Updating seen by a test was made by the
  // dialog's code and not by this fake.
  void start_check(app::AppUiState&) override { ++checks; }
  void start_self_update(app::AppUiState&, const std::string& version) override { updates.push_back(version); }
  int checks = 0;
  std::vector<std::string> updates;
};

class SettingsDialogTest : public ::testing::Test {
 protected:
  // The options are passed on so that a derived fixture can change how the app state is built, for
  // example with another stem side; by default they are empty.
  explicit SettingsDialogTest(test_support::AppStateOptions options = {}) : fixture(std::move(options)) {}

  void SetUp() override {
    analytics::service::identify("user-1", "user@example.com");
    state.ui.settings.onboarding.dismissed = true;
    // Set before open(), because opening already receives the seams.
    seams.runner = std::make_shared<NoProgramRunner>();
    // Outside a bundle the Updates row handles updates itself; the test for the app menu turns
    // this around.
    seams.in_app_bundle = [] { return false; };
    open();
    // Drops what the setup recorded, such as settings_opened, so that event checks start from
    // nothing.
    analytics.take();
  }

  void open() {
    dialog::open_settings(state, seams);
    // The route is pushed in addition to the dialog's state, because the tests check that an
    // action goes back from it or replaces it.
    state.location.navigate(Route::modal(ModalRoute::Settings));
  }
  void press(KeyEvent key) { app::handlers::modals::settings(key, state, seams); }
  void press(KeyCodeKind kind, int times = 1) {
    for (int i = 0; i < times; ++i) press(code(kind));
  }
  // Puts the cursor on `row` by pressing Down from the top.
  void go_to(SettingsRow row) {
    // A fresh state puts the cursor on the first row and also opens the dialog's state again if a
    // former action ended it.
    state.ui.settings_modal = SettingsModalState{};
    for (const SettingsRow r : dialog::kRowOrder) {
      // Compared before pressing, so the first row needs no press and the third needs two. A row
      // missing from kRowOrder would go unnoticed: the cursor would wrap and stop on the first
      // row.
      if (r == row) return;
      press(KeyCodeKind::Down);
    }
  }
  // Only valid while the dialog is open, since the optional state is dereferenced unchecked.
  SettingsRow current_row() const {
    return dialog::row_at(state.ui.settings_modal->section, state.ui.settings_modal->row);
  }
  std::optional<nlohmann::json> written_config() const {
    const auto text = test_support::read_file(*platform::config_dir() / "config.json");
    // No file gives nullopt, which the tests read as "nothing was written"; a file with broken
    // JSON makes parse throw and fails the test instead.
    if (!text) return std::nullopt;
    return nlohmann::json::parse(*text);
  }

  // Members are built in this order and destroyed in reverse, so the temporary HOME and the
  // recorder exist before the app state and outlast it. Moving them below the fixture would build
  // the state against the real HOME.
  test_support::TempHome home;
  test_support::AnalyticsRecorder analytics;
  test_support::AppStateFixture fixture;
  // Refers into the fixture above, so it has to be declared after it.
  AppState& state = fixture.state();
  dialog::SettingsSeams seams;
};

TEST_F(SettingsDialogTest, OpeningStartsOnTheFirstRowWithItsStatusAndEvent) {
  // Starts away from the top, so the check for {0, 0} proves that opening resets the cursor.
  state.ui.settings_modal = SettingsModalState{4, 1};
  analytics.take();
  dialog::open_settings(state, seams);
  EXPECT_EQ(state.ui.settings_modal, (SettingsModalState{0, 0}));
  EXPECT_EQ(state.ui.status, "Settings");
  EXPECT_THAT(analytics.track_lines(), ElementsAre("settings_opened"));
  // Without an update starter nothing checks.
  EXPECT_TRUE(state.ui.update_status.is<app::UpdateStatus::Idle>());
}

TEST_F(SettingsDialogTest, CursorWalksTheRowsInSectionOrderAndWraps) {
  std::vector<SettingsRow> down;
  for (std::size_t i = 0; i < dialog::kRowCount; ++i) {
    // Recorded before the press, so the list begins with the row the dialog opened on, and the
    // last press is the one that wraps back to it.
    down.push_back(current_row());
    press(KeyCodeKind::Down);
  }
  EXPECT_EQ(down, std::vector<SettingsRow>(dialog::kRowOrder.begin(), dialog::kRowOrder.end()));
  EXPECT_EQ(state.ui.settings_modal, (SettingsModalState{0, 0}));

  // A position is a pair of section and row within the section, both counted from 0.
  struct Case {
    std::string_view name;
    KeyEvent key;
    SettingsModalState from;
    SettingsModalState to;
  };
  // For example, Up from {5, 0} lands on {4, 1} because section 4 has two rows, and Down from {0,
  // 2} lands on {1, 0} because section 0 has three.
  const std::vector<Case> cases{
      {"Up from the first row goes to Factory Reset", code(KeyCodeKind::Up), {0, 0}, {8, 0}},
      {"Down from Factory Reset goes to Output Device", code(KeyCodeKind::Down), {8, 0}, {0, 0}},
      {"Up from a section's first row goes to the previous section's last", code(KeyCodeKind::Up), {5, 0}, {4, 1}},
      {"Down past a section's last row", code(KeyCodeKind::Down), {0, 2}, {1, 0}},
      {"Tab is Down", code(KeyCodeKind::Tab), {7, 2}, {8, 0}},
      {"Shift+Tab is Up", code(KeyCodeKind::Tab, KeyModifiers::Shift), {0, 0}, {8, 0}},
      {"BackTab does nothing", code(KeyCodeKind::BackTab), {3, 0}, {3, 0}},
      {"Enter on an information row does nothing", code(KeyCodeKind::Enter), {7, 0}, {7, 0}},
      {"Left on an Enter row does nothing", code(KeyCodeKind::Left), {8, 0}, {8, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cursor is set directly, so no case depends on where the one before it ended.
    state.ui.settings_modal = c.from;
    press(c.key);
    EXPECT_EQ(state.ui.settings_modal, c.to);
    // The route is checked too, because a key that does nothing must not close the dialog either.
    EXPECT_TRUE(state.location.current().is_modal(ModalRoute::Settings));
  }
}

TEST_F(SettingsDialogTest, ValuesStepAndWrapAndReportTheirChange) {
  settings::SettingsConfig& config = state.ui.settings;
  // `before` sets the starting value and `after` tests the result; both work on the live config
  // through a reference. An empty `events` means that the change must report nothing.
  struct Case {
    std::string_view name;
    SettingsRow row;
    KeyCodeKind key;
    std::function<void()> before;
    std::function<bool()> after;
    std::vector<std::string> events;
  };
  // Buffer sizes and rates wrap: Right from 1024 gives 64, Left from 44100 gives 96000. The amount
  // stops at its limits instead: 98 goes up to 100 and 3 goes down to 0. Amount and grid changes
  // send no event.
  const std::vector<Case> cases{
      {"buffer 1024 Right gives 64", SettingsRow::BufferSize, KeyCodeKind::Right,
       [&] { config.audio.buffer_size = BufferSizeChoice::Samples1024; },
       [&] { return config.audio.buffer_size == BufferSizeChoice::Samples64; },
       {R"(buffer_size_changed {"new_size":64,"old_size":1024})"}},
      {"buffer 256 Left gives 128", SettingsRow::BufferSize, KeyCodeKind::Left,
       [&] { config.audio.buffer_size = BufferSizeChoice::Samples256; },
       [&] { return config.audio.buffer_size == BufferSizeChoice::Samples128; },
       {R"(buffer_size_changed {"new_size":128,"old_size":256})"}},
      {"rate 44100 Left gives 96000", SettingsRow::SampleRate, KeyCodeKind::Left,
       [&] { config.audio.sample_rate = SampleRateChoice::Hz44100; },
       [&] { return config.audio.sample_rate == SampleRateChoice::Hz96000; },
       {R"(sample_rate_changed {"new_rate":96000,"old_rate":44100})"}},
      {"amount 98 Right gives 100", SettingsRow::DefaultAmount, KeyCodeKind::Right,
       [&] { config.quantization.default_amount = 98; }, [&] { return config.quantization.default_amount == 100; }, {}},
      {"amount 3 Left gives 0", SettingsRow::DefaultAmount, KeyCodeKind::Left,
       [&] { config.quantization.default_amount = 3; }, [&] { return config.quantization.default_amount == 0; }, {}},
      {"grid OFF Right gives 1/4", SettingsRow::DefaultGrid, KeyCodeKind::Right,
       [&] { config.quantization.default_grid = loops::NoteValue::Off; },
       [&] { return config.quantization.default_grid == loops::NoteValue::Note1_4; }, {}},
      {"grid 1/4 Left gives OFF", SettingsRow::DefaultGrid, KeyCodeKind::Left,
       [&] { config.quantization.default_grid = loops::NoteValue::Note1_4; },
       [&] { return config.quantization.default_grid == loops::NoteValue::Off; }, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    go_to(c.row);
    c.before();
    // Drained after the value is set and right before the key, so the events compared below come
    // from this one press.
    analytics.take();
    press(c.key);
    EXPECT_TRUE(c.after());
    EXPECT_THAT(analytics.track_lines(), ::testing::ElementsAreArray(c.events));
  }
  // Nothing of it is written before the dialog closes.
  EXPECT_FALSE(written_config());
}

TEST_F(SettingsDialogTest, EscWritesTheValuesClosesAndGoesBack) {
  go_to(SettingsRow::BufferSize);
  press(KeyCodeKind::Right);
  // The new value is still only in memory here; the file appears with Esc.
  EXPECT_FALSE(written_config());
  press(KeyCodeKind::Esc);

  EXPECT_FALSE(state.ui.settings_modal);
  EXPECT_EQ(state.location.current().path(), "/pads/0");
  EXPECT_EQ(state.ui.status, "");
  const auto config = written_config();
  ASSERT_TRUE(config);
  // The file stores the name of the choice, not the number of samples.
  EXPECT_EQ((*config)["audio"]["buffer_size"], "Samples512");
}

TEST_F(SettingsDialogTest, ARefusedSaveOnCloseIsReportedTheDialogClosesAndTheValuesStay) {
  test_support::FaultyFileSystem files;
  files.fail(test_support::FaultyFileSystem::Op::CreateFile, std::make_error_code(std::errc::permission_denied));
  // The seams keep a plain pointer, so `files` has to live until the last key press that may save.
  seams.files = &files;
  go_to(SettingsRow::SampleRate);
  press(KeyCodeKind::Right);
  // Drops the event of the rate change, leaving only what closing reports.
  analytics.take();
  press(KeyCodeKind::Esc);

  EXPECT_FALSE(state.ui.settings_modal);
  EXPECT_EQ(state.location.current().path(), "/pads/0");
  EXPECT_TRUE(state.ui.status.starts_with("Failed to save settings: ")) << state.ui.status;
  // The refused save does not roll the value back: Right moved the rate from 44100 to 48000, and
  // it stays so for this session.
  EXPECT_EQ(state.ui.settings.audio.sample_rate, SampleRateChoice::Hz48000);
  EXPECT_EQ(analytics.take_exceptions().size(), 1u);
  EXPECT_FALSE(written_config());
}

TEST_F(SettingsDialogTest, SwitchesActOnceAndAreWrittenAtOnce) {
  go_to(SettingsRow::Transport);
  // The first press switches it on and the second finds it on already, so there is one event and
  // not two.
  press(KeyCodeKind::Right, 2);
  EXPECT_TRUE(state.ui.settings.midi.transport_enabled);
  EXPECT_THAT(analytics.track_lines(), ElementsAre(R"(midi_transport_toggled {"enabled":true})"));
  auto config = written_config();
  ASSERT_TRUE(config);
  EXPECT_EQ((*config)["midi"]["transport_enabled"], true);

  // Right while on sends nothing and writes nothing.
  std::filesystem::remove(*platform::config_dir() / "config.json");
  go_to(SettingsRow::Analytics);
  press(KeyCodeKind::Right);
  EXPECT_TRUE(analytics.track_lines().empty());
  EXPECT_FALSE(written_config());

  // Switching analytics off is reported before the service stops: the
  // event after it is not sent.
  press(KeyCodeKind::Left, 2);
  analytics::service::track(analytics::event::AnalyticsEvent("after_disable"));
  EXPECT_THAT(analytics.track_lines(), ElementsAre(R"(analytics_toggled {"enabled":false})"));
  config = written_config();
  ASSERT_TRUE(config);
  EXPECT_EQ((*config)["analytics"]["enabled"], false);
  EXPECT_TRUE(state.ui.settings_modal);
}

TEST_F(SettingsDialogTest, OutputDeviceCyclesThroughTheListedNamesAndTheDefault) {
  auto system = audio::engine::NullAudioSystem::create();
  auto device = [](std::string name, bool has_output = true) {
    audio::engine::NullDevice listed;
    listed.name = std::move(name);
    listed.has_output = has_output;
    return listed;
  };
  // Mic has no output and must be passed over, so the choices are the default, Speakers and
  // Héadphones, in that order. The accented name shows that a name with more than plain ASCII
  // survives unchanged.
  system->set_devices({device("Speakers"), device("Mic", false), device("Héadphones")});
  int listings = 0;
  seams.open_audio_backend = [&listings, system]() -> core::Result<std::unique_ptr<audio::engine::AudioBackend>> {
    // Counts how often the dialog opens a backend to list the devices.
    ++listings;
    return system->backend();
  };
  // From Speakers, Right gives Héadphones, then the default, then Speakers again; Left from there
  // gives the default. An empty optional is the system default, which the events spell "System
  // Default".
  state.ui.settings.audio.output_device = "Speakers";
  go_to(SettingsRow::OutputDevice);

  press(KeyCodeKind::Right);
  EXPECT_EQ(state.ui.settings.audio.output_device, std::optional<std::string>("Héadphones"));
  press(KeyCodeKind::Right);
  EXPECT_FALSE(state.ui.settings.audio.output_device);
  press(KeyCodeKind::Right);
  EXPECT_EQ(state.ui.settings.audio.output_device, std::optional<std::string>("Speakers"));
  press(KeyCodeKind::Left);
  EXPECT_FALSE(state.ui.settings.audio.output_device);
  EXPECT_EQ(listings, 4);  // listed afresh on every press
  EXPECT_THAT(analytics.track_lines(),
              ElementsAre(R"(output_device_changed {"device":"Héadphones"})",
                          R"(output_device_changed {"device":"System Default"})",
                          R"(output_device_changed {"device":"Speakers"})",
                          R"(output_device_changed {"device":"System Default"})"));
  ASSERT_TRUE(state.ui.notification);
  EXPECT_EQ(state.ui.notification->text, "Output device changed. Restart app to apply.");
  EXPECT_EQ(state.ui.notification->duration, app::NotificationDuration::of_seconds(4));

  // A stored name that is not listed counts as the default; a failed listing
  // leaves only the default to choose.
  state.ui.settings.audio.output_device = "Gone";
  // Right from the default leads to the first listed device, so reaching Speakers shows that the
  // unknown name was taken for the default.
  press(KeyCodeKind::Right);
  EXPECT_EQ(state.ui.settings.audio.output_device, std::optional<std::string>("Speakers"));
  system->set_device_list_fails(true);
  // Created before the press, since it has to be there when the warning is logged.
  logging::CaptureSink capture;
  press(KeyCodeKind::Right);
  EXPECT_FALSE(state.ui.settings.audio.output_device);
  EXPECT_TRUE(capture.has_containing(logging::Level::Warn, "Failed to enumerate output devices: "));
  // No device at all: only the default.
  system->set_device_list_fails(false);
  system->set_devices({});
  // With a single choice the cycle leads back to itself, so the value stays the default.
  press(KeyCodeKind::Right);
  EXPECT_FALSE(state.ui.settings.audio.output_device);
}

TEST_F(SettingsDialogTest, RestartingTheTutorialWritesAFreshTutorialAndShowsIt) {
  // Moves several fields away from a fresh config, so the comparison with a default one below
  // proves that the whole config is replaced and not just its completed flag.
  state.ui.settings.onboarding.completed = true;
  state.ui.settings.onboarding.completed_steps = {settings::OnboardingStep::SwitchBetweenPads};
  state.ui.settings.onboarding.loops_completed_count = 3;
  go_to(SettingsRow::Progress);
  press(KeyCodeKind::Enter);

  EXPECT_EQ(state.ui.settings.onboarding, settings::OnboardingConfig{});
  EXPECT_TRUE(state.ui.show_onboarding);
  EXPECT_EQ(state.ui.status, "Tutorial restarted");
  EXPECT_FALSE(state.ui.settings_modal);
  // The dialog has ended, so the route goes back to the pads, where the tutorial is shown.
  EXPECT_EQ(state.location.current().path(), "/pads/0");
  const auto config = written_config();
  ASSERT_TRUE(config);
  EXPECT_EQ((*config)["onboarding"]["completed"], false);
}

TEST_F(SettingsDialogTest, ARefusedTutorialRestartKeepsTheDialogOpen) {
  test_support::FaultyFileSystem files;
  files.fail(test_support::FaultyFileSystem::Op::CreateFile, std::make_error_code(std::errc::permission_denied));
  seams.files = &files;
  go_to(SettingsRow::Progress);
  press(KeyCodeKind::Enter);

  // A refused save on Esc still closes the dialog, but here it stays, and the tutorial is not
  // shown. The status and the notification each carry a text of their own.
  EXPECT_TRUE(state.ui.settings_modal);
  EXPECT_TRUE(state.location.current().is_modal(ModalRoute::Settings));
  EXPECT_FALSE(state.ui.show_onboarding);
  EXPECT_TRUE(state.ui.status.starts_with("Failed to restart tutorial: ")) << state.ui.status;
  ASSERT_TRUE(state.ui.notification);
  EXPECT_TRUE(state.ui.notification->text.starts_with("Could not save tutorial state: "));
}

TEST_F(SettingsDialogTest, FactoryResetAsksInPlaceOfTheDialog) {
  // Taken with the settings route on top. An equal depth afterwards, with another route current,
  // means that the route was replaced and not pushed, so going back does not return to the
  // settings.
  const std::size_t depth = state.location.history().size();
  go_to(SettingsRow::FactoryReset);
  press(KeyCodeKind::Enter);

  EXPECT_FALSE(state.ui.settings_modal);
  EXPECT_TRUE(state.location.current().is_modal(ModalRoute::Confirm));
  EXPECT_EQ(state.location.history().size(), depth);
  // Enter only stores the action and asks; the question has to be answered before the reset can
  // happen.
  EXPECT_EQ(state.ui.pending_action, app::PendingAction(app::PendingAction::FactoryReset{}));
  ASSERT_TRUE(state.ui.confirm_modal);
  EXPECT_EQ(*state.ui.confirm_modal, (app::ConfirmModal{"Factory Reset", "Reset all settings and data? This cannot be undone.",
                                                        "Reset", "Cancel", false}));
}

TEST_F(SettingsDialogTest, WithoutTheStemToolTheStemsRowOpensTheInstallDialogInItsPlace) {
  const std::size_t depth = state.location.history().size();
  go_to(SettingsRow::Stems);
  press(KeyCodeKind::Enter);
  EXPECT_FALSE(state.ui.settings_modal);
  EXPECT_TRUE(state.ui.demucs_install_open);
  // Records where the install dialog was opened from.
  EXPECT_TRUE(state.ui.demucs_install_from_settings);
  EXPECT_TRUE(state.location.current().is_modal(ModalRoute::DemucsInstall));
  EXPECT_EQ(state.location.history().size(), depth);
}

TEST_F(SettingsDialogTest, RowsOfLaterPartsSayNotAvailableAndKeepTheDialog) {
  for (const SettingsRow row : {SettingsRow::Updates}) {
    SCOPED_TRACE(static_cast<int>(row));
    // Cleared so that the expected text can only come from this Enter and not from an earlier
    // status.
    state.ui.status.clear();
    go_to(row);
    press(KeyCodeKind::Enter);
    EXPECT_EQ(state.ui.status, "Not available in this build");
    EXPECT_TRUE(state.ui.settings_modal);
    EXPECT_TRUE(state.location.current().is_modal(ModalRoute::Settings));
  }
}

// Signed out, the account row puts a fresh login dialog in the settings' place.
TEST_F(SettingsDialogTest, TheAccountRowOpensTheLoginDialogInItsPlace) {
  go_to(SettingsRow::Account);
  press(KeyCodeKind::Enter);
  EXPECT_FALSE(state.ui.settings_modal);
  EXPECT_EQ(state.ui.login_modal, auth::LoginModalState{});
  EXPECT_TRUE(state.location.current().is_modal(ModalRoute::Login));
  // Going back must not land on the settings, since the login route took their place.
  state.location.back();
  EXPECT_FALSE(state.location.current().is_modal(ModalRoute::Settings));
}

TEST_F(SettingsDialogTest, UpdatesPointToTheAppMenuInsideTheBundle) {
  seams.in_app_bundle = [] { return true; };
  auto starter = std::make_shared<FakeUpdateStarter>();
  // A starter is present, yet its count has to stay 0: inside the bundle the hint takes precedence
  // over starting a check.
  state.ui.update_starter = starter;
  go_to(SettingsRow::Updates);
  press(KeyCodeKind::Enter);
  EXPECT_EQ(state.ui.status, "Use app menu 'Check for Updates'");
  EXPECT_EQ(starter->checks, 0);
  EXPECT_TRUE(state.ui.settings_modal);
}

TEST_F(SettingsDialogTest, UpdateJobsStartOnlyWhenTheStatusAllowsThem) {
  using U = app::UpdateStatus;
  auto starter = std::make_shared<FakeUpdateStarter>();
  // The state and the test share ownership of the fake, so the test can read its counts after the
  // dialog has used it.
  state.ui.update_starter = starter;

  struct Case {
    std::string_view name;
    U before;
    U after;
    int checks;
    std::vector<std::string> updates;
  };
  // Idle, up to date and failed lead to a check; a known version leads to an update with just that
  // version; running or finished jobs are left as they are, so a second Enter cannot start one
  // twice.
  const std::vector<Case> cases{
      {"idle checks", {U::Idle{}}, {U::Checking{}}, 1, {}},
      {"up to date checks again", {U::UpToDate{}}, {U::Checking{}}, 1, {}},
      {"a failed check is retried", {U::Error{"offline"}}, {U::Checking{}}, 1, {}},
      {"a known version updates", {U::Available{"0.17.0"}}, {U::Updating{}}, 0, {"0.17.0"}},
      {"a running check is left alone", {U::Checking{}}, {U::Checking{}}, 0, {}},
      {"a running update is left alone", {U::Updating{}}, {U::Updating{}}, 0, {}},
      {"a finished update is left alone", {U::Updated{"0.17.0"}}, {U::Updated{"0.17.0"}}, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    *starter = FakeUpdateStarter{};
    state.ui.update_status = c.before;
    // Only resets the cursor and does not reopen the dialog, so the check that opening an idle
    // dialog starts is not counted here.
    go_to(SettingsRow::Updates);
    press(KeyCodeKind::Enter);
    EXPECT_EQ(state.ui.update_status, c.after);
    EXPECT_EQ(starter->checks, c.checks);
    EXPECT_EQ(starter->updates, c.updates);
  }

  // Opening with a newer version known starts no check, so Enter updates.
  *starter = FakeUpdateStarter{};
  // The status holds the version, and Enter passes that same string on to the update job.
  state.ui.update_status = U{U::Available{"0.18.0"}};
  dialog::open_settings(state, seams);
  EXPECT_EQ(starter->checks, 0);
  go_to(SettingsRow::Updates);
  press(KeyCodeKind::Enter);
  EXPECT_EQ(starter->updates, std::vector<std::string>{"0.18.0"});
  // Opening while idle checks once.
  state.ui.update_status = U{};
  dialog::open_settings(state, seams);
  EXPECT_EQ(starter->checks, 1);
  EXPECT_TRUE(state.ui.update_status.is<U::Checking>());
}

// Builds its own state instead of using the fixture, whose setup would open the dialog and mark
// the tutorial as dismissed.
TEST(SettingsDialogOnboarding, CommaDismissesARunningTutorialAndWritesIt) {
  test_support::TempHome home;
  test_support::AnalyticsRecorder analytics;
  analytics::service::identify("user-1", "user@example.com");
  test_support::AppStateFixture fixture;
  AppState& state = fixture.state();
  state.ui.show_onboarding = true;
  analytics.take();

  // The key is consumed by the dismissal alone: the settings dialog stays closed, as checked
  // below.
  EXPECT_TRUE(app::handlers::try_global(state, {KeyCode::character(U',')}).is_consumed());

  EXPECT_FALSE(state.ui.show_onboarding);
  EXPECT_FALSE(state.ui.settings.onboarding.active);
  EXPECT_TRUE(state.ui.settings.onboarding.dismissed);
  EXPECT_EQ(state.ui.status, "Onboarding dismissed - access from settings to restart");
  EXPECT_EQ(analytics.track_names(), std::vector<std::string>{"onboarding_dismissed"});
  EXPECT_FALSE(state.ui.settings_modal);
  const auto text = test_support::read_file(*platform::config_dir() / "config.json");
  ASSERT_TRUE(text);
  EXPECT_EQ(nlohmann::json::parse(*text)["onboarding"]["dismissed"], true);

  // A refused save is only logged; the dismissal stays.
  test_support::FaultyFileSystem files;
  files.fail(test_support::FaultyFileSystem::Op::CreateFile, std::make_error_code(std::errc::permission_denied));
  // Makes `dismissed` false again, so the second press has something to do. show_onboarding is
  // still false from the first dismissal, so the fresh config alone is enough for the key to
  // dismiss again.
  state.ui.settings.onboarding = settings::OnboardingConfig{};
  logging::CaptureSink capture;
  // The faulty file system is passed for this call only; the first press used the default one.
  app::handlers::try_global(state, {KeyCode::character(U',')}, {.files = &files});
  EXPECT_TRUE(state.ui.settings.onboarding.dismissed);
  bool warned = false;
  for (const logging::Record& record : capture.records()) {
    // Checks the record's target as well as its text, so a similar message from another part of
    // the program does not count.
    warned |= record.target == "velko_sampler::settings::config" && record.message.starts_with("Failed to save config: ");
  }
  EXPECT_TRUE(warned);
}

// The stem tool is installed: Enter on its row removes its folder from the
// cache folder, and nothing outside it.
class SettingsStemRemovalTest : public SettingsDialogTest {
 protected:
  SettingsStemRemovalTest() : SettingsDialogTest(installed_stem_tool()) {}
  // The dereference relies on the temporary HOME, without which there is no cache folder.
  std::filesystem::path demucs() const { return *platform::cache_dir() / "demucs"; }
};

TEST_F(SettingsStemRemovalTest, RemovesTheToolFolderButNotWhatALinkInsideItPointsTo) {
  const std::filesystem::path outside = home.path() / "outside";
  test_support::write_file(outside / "keep.txt", "keep");
  test_support::write_file(demucs() / "bin" / "demucs", "tool");
  // A removal that followed this link would delete keep.txt in a folder the tool does not own;
  // only the link itself may go.
  std::filesystem::create_directory_symlink(outside, demucs() / "models");
  bool detected = false;
  // Looks at the disk when called, so it answers false only if it runs after the removal. That
  // answer ends up in tool_available(), and the flag proves that the detection ran at all.
  seams.detect_stem_tool = [&detected, this] {
    detected = true;
    return std::filesystem::exists(demucs());
  };
  go_to(SettingsRow::Stems);
  press(KeyCodeKind::Enter);

  EXPECT_EQ(state.ui.status, "Demucs uninstalled successfully");
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(demucs())));
  EXPECT_EQ(test_support::read_file(outside / "keep.txt"), std::optional<std::string>("keep"));
  EXPECT_TRUE(detected);
  EXPECT_FALSE(state.services.playback->stems().tool_available());
  EXPECT_TRUE(state.ui.settings_modal);
}

TEST_F(SettingsStemRemovalTest, ALinkNamedLikeTheToolGoesAsALink) {
  const std::filesystem::path elsewhere = home.path() / "elsewhere";
  test_support::write_file(elsewhere / "file", "x");
  // Creating a link does not create its parent folders, so the cache folder has to exist first.
  std::filesystem::create_directories(*platform::cache_dir());
  std::filesystem::create_directory_symlink(elsewhere, demucs());
  go_to(SettingsRow::Stems);
  press(KeyCodeKind::Enter);

  EXPECT_EQ(state.ui.status, "Demucs uninstalled successfully");
  // symlink_status looks at the link itself. A plain exists() would follow it and report on the
  // target, and so could not tell a leftover dangling link from a removed one.
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(demucs())));
  EXPECT_TRUE(std::filesystem::exists(elsewhere / "file"));
}

TEST_F(SettingsStemRemovalTest, AFailedRemovalIsShownAndTheToolStays) {
  test_support::write_file(demucs() / "bin" / "demucs", "tool");
  test_support::FaultyFileSystem files;
  files.fail(test_support::FaultyFileSystem::Op::RemoveAll, std::make_error_code(std::errc::permission_denied));
  seams.files = &files;
  go_to(SettingsRow::Stems);
  press(KeyCodeKind::Enter);

  // Each layer puts its own prefix in front of the cause. The cause is taken from the error code
  // because its wording differs between platforms.
  EXPECT_EQ(state.ui.status, fmt::format("Failed to uninstall Demucs: Cache error: Failed to remove demucs: {}",
                                         std::make_error_code(std::errc::permission_denied).message()));
  // After a failure the tool stays available, matching the folder that is still on disk.
  EXPECT_TRUE(state.services.playback->stems().tool_available());
  EXPECT_TRUE(std::filesystem::exists(demucs()));
  EXPECT_TRUE(state.ui.settings_modal);
}

TEST(SettingsStemRemovalWithoutHome, NoCacheFolderIsAnError) {
  // Without HOME the cache folder cannot be determined, so the function returns an error before it
  // has a path to remove. Called directly, since no dialog is needed for this.
  test_support::TempHome home(test_support::TempHome::Home::Unset);
  const core::Result<void> removed = dialog::remove_stem_tool(fs::os_file_system());
  ASSERT_FALSE(removed);
  EXPECT_EQ(removed.error().full_message(), "Cache error: Could not find cache dir");
}

}  // namespace

// Stands outside the unnamed namespace but can still use the fixture and aliases above, because
// their names are visible in the rest of this file.
TEST_F(SettingsDialogTest, FactoryPacksOpensThePackBrowserInPlaceOfTheDialog) {
  go_to(SettingsRow::FactoryPacks);
  press(KeyCodeKind::Enter);
  EXPECT_FALSE(state.ui.settings_modal);
  ASSERT_TRUE(state.ui.pack_browser);
  // The pack browser is told that it was opened from the settings, as the install dialog is for
  // the stem tool.
  EXPECT_TRUE(state.ui.pack_browser->from_settings);
  EXPECT_EQ(state.ui.status, "Factory Packs");
  EXPECT_TRUE(state.location.current().is_modal(ModalRoute::Packs));
}
