// The session snapshot, state.json saving through the real writer in a
// temporary HOME, and applying a session to the services.
#include "app/project.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <filesystem>
#include <limits>

#include "app/assembly.hpp"
#include "app/playback_rig.hpp"
#include "fs/derived_paths.hpp"
#include "logging/capture.hpp"
#include "platform/folders.hpp"
#include "support/fake_clock.hpp"
#include "support/temp_home.hpp"

namespace {

namespace stdfs = std::filesystem;
using logging::Level;
using state::SessionState;

// Dereferences the path unchecked, so it needs a HOME; the test that runs without one does not
// call it.
stdfs::path state_file() { return *SessionState::config_path(); }

// The ordered type keeps the keys as they stand in the file, which the check on the first key
// relies on. Missing or malformed content throws and fails the test.
nlohmann::ordered_json read_json(const stdfs::path& path) {
  return nlohmann::ordered_json::parse(test_support::read_file(path).value());
}

// home_ is declared first so that the temporary HOME is in place before the rig and the state are
// built, and outlasts them. The fixture waits for SetUp because it takes the rig's options.
class ProjectTest : public ::testing::Test {
 protected:
  test_support::TempHome home_;
  app_test::PlaybackRig rig_;
  std::optional<test_support::AppStateFixture> fixture_;

  void SetUp() override { fixture_.emplace(rig_.fixture_options()); }
  app::AppState& state() { return fixture_->state(); }
  const stdfs::path& folder() { return fixture_->browser_folder(); }
};

TEST_F(ProjectTest, SnapshotCopiesTheSessionOfTheRunningState) {
  app::AppState& s = state();
  const stdfs::path kick = folder() / "kick.wav";
  const stdfs::path loop = folder() / "loop.wav";
  const stdfs::path guessed = folder() / "snare.wav";
  s.ui.autoplay = true;
  s.ui.pad_jump = false;
  s.ui.quantize_params.swing_percent = 66;
  s.services.drum_pads.pad(3) = {kick, "Kick", std::chrono::steady_clock::now(), false};
  s.services.sample_types.set_type(kick, types::SampleType::Hihat);
  // An entry alone carries a guessed type, in contrast to set_type above, which records a choice.
  // The snapshot has to tell the two apart, or guesses would come back as overrides.
  s.services.sample_types.ensure_entry(guessed);
  s.services.sample_types.set_loop_mode(loop, false);
  s.services.sample_types.entry_for_change(loop).trim_points = trim::TrimPoints{10, 20};
  s.services.sample_types.entry_for_change(loop).chop_markers = trim::ChopMarkers{};  // all empty
  s.services.mixer.channels[4].gain = 3.5f;
  s.services.mixer.channels[2].duck_source = 7;
  s.services.mixer.names[9] = "Last";
  const loops::LoopEvent hit{2, 100, 127, std::nullopt, std::nullopt};
  // Slots 4 and 6 hold the same event with different lengths, 44'100 and 22'050 samples, so a
  // mixed-up slot would show.
  s.services.loops.slots()[4].state = loops::LoopState::Playing{0, s.now(), loops::share_events({hit}), 44'100, true};
  s.services.loops.slots()[6].state = loops::LoopState::Stopped{loops::share_events({hit}), 22'050};
  // Sends the loops through their saved form and back to make slot 4 the session's loop source. As
  // a side effect the playing loop in slot 4 becomes cued, which is what the snapshot reports
  // further down.
  s.services.loops.restore_from_saved(s.services.loops.to_saved(), 4);
  s.services.scenes.scenes[1].name = "Chorus";

  const SessionState snapshot = app::project::build_session_state(s.ui, s.services);

  EXPECT_EQ(snapshot.last_directory, folder());
  EXPECT_TRUE(snapshot.autoplay);
  EXPECT_FALSE(snapshot.pad_jump);
  EXPECT_EQ(snapshot.quantize_params.swing_percent, 66);
  // The pad list has a place for each of the ten pads, empty ones included, because the position
  // in the list is the pad's number.
  ASSERT_EQ(snapshot.drum_pads.size(), 10u);
  EXPECT_EQ(snapshot.drum_pads[3], (state::SavedPad{kick, "Kick"}));
  EXPECT_EQ(snapshot.sample_type_overrides, (state::PerFileMap<std::string>{{kick, "HIHAT"}}))
      << "a guessed type is not saved";
  // The per-file maps hold a file just where that setting was made: kick has a type but no loop
  // mode, and loop the reverse.
  EXPECT_EQ(snapshot.loop_mode_overrides, (state::PerFileMap<bool>{{loop, false}}));
  EXPECT_EQ(snapshot.trim_overrides.at(loop), (trim::TrimPoints{10, 20}));
  EXPECT_TRUE(snapshot.chop_overrides.empty()) << "markers that are all empty are not saved";
  for (const auto* list : {&snapshot.channel_gains, &snapshot.channel_pans, &snapshot.mixer_volumes}) {
    EXPECT_EQ(list->size(), 10u);
  }
  EXPECT_EQ(snapshot.channel_gains[4], 3.5f);
  EXPECT_EQ(snapshot.channel_duck_sources[2], std::optional<std::uint8_t>(7));
  EXPECT_EQ(snapshot.channel_names[9], "Last");
  EXPECT_EQ(snapshot.session_loop_source, 4);
  ASSERT_EQ(snapshot.scenes.size(), 10u);
  EXPECT_EQ(snapshot.scenes[1].name, "Chorus");
  ASSERT_EQ(snapshot.loops.size(), 10u);
  EXPECT_EQ(snapshot.loops[4].state, state::SavedLoopState::Cued) << "a playing loop was restored cued";
  EXPECT_EQ(snapshot.loops[4].duration_samples, 44'100u);
  EXPECT_EQ(snapshot.loops[6].state, state::SavedLoopState::Stopped);
  ASSERT_EQ(snapshot.loops[6].events.size(), 1u);
  EXPECT_EQ(snapshot.loops[6].events[0].timestamp_samples, 100u);
  EXPECT_EQ(snapshot.loops[0].state, state::SavedLoopState::Empty);
  EXPECT_FALSE(snapshot.current_project_path);
  EXPECT_FALSE(snapshot.current_project_name);
}

TEST_F(ProjectTest, SavingTwiceWritesTheSameBytesEndingInABrace) {
  // Twenty per-file entries give the map enough to write in a differing order; one or two might
  // match by chance.
  for (int i = 0; i < 20; ++i) state().services.sample_types.set_loop_mode(folder() / (std::to_string(i) + ".wav"), true);
  ASSERT_TRUE(state().save_state());
  const std::string first = test_support::read_file(state_file()).value();
  ASSERT_TRUE(state().save_state());
  EXPECT_EQ(test_support::read_file(state_file()).value(), first);
  // The file ends with the closing brace itself, with no newline after it.
  EXPECT_EQ(first.back(), '}');
  // Counts the top-level keys, so adding or dropping a saved field has to change this number too.
  EXPECT_EQ(read_json(state_file()).size(), 37u);
  EXPECT_EQ(read_json(state_file()).begin().key(), "last_directory");
}

TEST_F(ProjectTest, ANanMixerValueSavesTheDefaultAndBothFilesStayReadable) {
  // JSON has no number for NaN or infinity. Written carelessly they would become null or broken
  // text, and one bad mixer value could cost the user the whole session at the next start.
  state().services.mixer.channels[0].gain = std::numeric_limits<float>::quiet_NaN();
  state().services.mixer.channels[1].pan = std::numeric_limits<float>::infinity();
  state().services.mixer.volumes[2] = std::numeric_limits<float>::quiet_NaN();
  ASSERT_TRUE(state().save_state());
  ASSERT_TRUE(state().save_state());  // the first file becomes the backup

  // The backup is a file the first save wrote from the same bad values, so it has to be as
  // readable as the primary. The defaults are 1.0 for gain and volume and 0.0 for pan.
  for (const stdfs::path& file : {state_file(), fs::backup_path(state_file())}) {
    SCOPED_TRACE(file.string());
    auto read = state::session_state_from_json(test_support::read_file(file).value());
    ASSERT_TRUE(read) << read.error().full_message();
    EXPECT_EQ(read->channel_gains[0], 1.0f);
    EXPECT_EQ(read->channel_pans[1], 0.0f);
    EXPECT_EQ(read->mixer_volumes[2], 1.0f);
  }
}

TEST_F(ProjectTest, APrimaryOfTheWrongShapeIsNotBackedUpOverAGoodBackup) {
  const std::string good_backup = R"({"autoplay": false})";
  test_support::write_file(fs::backup_path(state_file()), good_backup);
  // Each of these is valid JSON, so a check that merely parses the file would accept it and
  // overwrite the good backup. The first has the wrong top level, the others a field of the wrong
  // type.
  for (std::string_view wrong : {R"([1, 2, 3])", R"({"autoplay": "yes"})", R"({"drum_pads": 7})"}) {
    SCOPED_TRACE(wrong);
    test_support::write_file(state_file(), wrong);
    ASSERT_TRUE(state().save_state());
    EXPECT_EQ(test_support::read_file(fs::backup_path(state_file())), good_backup);
    // The save still goes through: the bad primary is replaced by one that can be read, and just
    // the copy to the backup is skipped.
    EXPECT_TRUE(state::session_state_from_json(test_support::read_file(state_file()).value()));
  }
}

TEST_F(ProjectTest, NonUtf8FolderAndPadPathsDoNotStopTheSave) {
  // The bytes 0xff and 0xfe never occur in UTF-8, but a POSIX file name may hold them. A JSON
  // string cannot, so such a path has no direct form in state.json.
  const stdfs::path odd_folder = folder() / "odd\xff\xfe";
  stdfs::create_directories(odd_folder);
  auto navigator = fs::FsNavigator::open(odd_folder);
  ASSERT_TRUE(navigator);
  // Moves the browser into the odd folder, so last_directory is affected as well as a pad.
  state().services.navigator = std::move(*navigator);
  state().services.drum_pads.pad(0) = {odd_folder / "kick.wav", "kick", std::nullopt, false};
  state().services.drum_pads.pad(1) = {folder() / "fine.wav", "fine", std::nullopt, false};
  state().services.mixer.channels[5].gain = 0.75f;

  ASSERT_TRUE(state().save_state());

  const nlohmann::ordered_json saved = read_json(state_file());
  // A path that cannot be written becomes null by itself; the good pad beside it and the mixer
  // value are still saved.
  EXPECT_TRUE(saved["last_directory"].is_null());
  EXPECT_TRUE(saved["drum_pads"][0]["path"].is_null());
  EXPECT_EQ(saved["drum_pads"][1]["path"], (folder() / "fine.wav").string());
  // 0.75 is exact in both float and double, so the comparison needs no tolerance.
  EXPECT_EQ(saved["channel_gains"][5], 0.75);
}

TEST_F(ProjectTest, AFailedWriteIsReportedAndTheFolderIsLeftAlone) {
  // A file cannot be renamed over a folder, so the save gets as far as its last step and fails
  // there. This also creates the parent folders, so a missing folder is not the cause.
  stdfs::create_directories(state_file());  // a folder where the file should be
  const auto saved = state().save_state();
  ASSERT_FALSE(saved);
  EXPECT_TRUE(saved.error().message().starts_with("Failed to rename")) << saved.error().full_message();
  EXPECT_TRUE(stdfs::is_directory(state_file()));
}

// Uses no fixture because ProjectTest sets up a HOME. Without one there is no place for
// state.json, and the save has to say so and not fall back on some other folder.
TEST(project_without_home, SavingFailsAndTouchesNothing) {
  test_support::TempHome home(test_support::TempHome::Home::Unset);
  app_test::PlaybackRig rig;
  test_support::AppStateFixture fixture(rig.fixture_options());
  const auto saved = fixture.state().save_state();
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().message(), "Could not determine config path");
  EXPECT_TRUE(stdfs::is_empty(home.path()));
}

// From state.json through the assembly to the next save, as start-up and
// quit run it.
class SessionRoundTrip : public ::testing::Test {
 protected:
  test_support::TempHome home_;
  stdfs::path samples_ = home_.path() / "samples";
  app_test::PlaybackRig rig_;
  // Shared because the state keeps the clock while start() also reads it for the initial interface
  // state.
  std::shared_ptr<test_support::FakeClock> clock_ = std::make_shared<test_support::FakeClock>();

  void SetUp() override {
    stdfs::create_directories(samples_);
    test_support::write_file(samples_ / "kick.wav", "RIFF");
    test_support::write_file(samples_ / "snare.wav", "RIFF");
  }

  // Loads state.json, builds the services from it and then looks for missing samples, in that
  // order: the check reads the restored pads and puts its notice into the interface state, so both
  // have to exist. A test writes its files before calling this.
  std::unique_ptr<app::AppState> start() {
    const SessionState session = SessionState::load();
    app::init::AssemblyDependencies deps = app::init::AssemblyDependencies::production();
    // Keeps the production set-up apart from two parts: the library refuses to open, which must
    // not stop the services from being built, and playback comes from the rig.
    deps.open_library = [] { return core::Result<library::sqlite::Connection>(core::fail("no library here")); };
    deps.make_playback = [this](auto, auto, auto) { return rig_.make(); };
    auto services = app::init::create_services_from_saved(session, samples_, deps);
    EXPECT_TRUE(services);
    auto state = std::make_unique<app::AppState>(app::AppUiState::initial({}, clock_->now()), std::move(*services),
                                                 clock_);
    app::init::check_missing_samples(state->ui, state->services, state->now());
    return state;
  }
};

TEST_F(SessionRoundTrip, PadsAndMixerSurviveAndAnOutOfRangeDuckSourceBecomesNone) {
  const std::string kick = (samples_ / "kick.wav").string();
  const std::string snare = (samples_ / "snare.wav").string();
  const std::string gone = (samples_ / "gone.wav").string();
  // Three pads of which the last has no file on disk, a gain list with a single value, and a duck
  // source of 12, which is beyond the ten channels.
  test_support::write_file(state_file(), R"({"autoplay": true, "drum_pads": [)"
                                             R"({"path": ")" + kick + R"(", "name": "kick.wav"},)"
                                             R"({"path": ")" + snare + R"(", "name": "snare.wav"},)"
                                             R"({"path": ")" + gone + R"(", "name": "gone.wav"}],)"
                                             R"("channel_gains": [0.5], "channel_duck_sources": [12]})");
  auto state = start();
  ASSERT_TRUE(state->ui.notification);
  EXPECT_EQ(state->ui.notification->text, "Missing sample: gone.wav");

  ASSERT_TRUE(state->save_state());
  const nlohmann::ordered_json saved = read_json(state_file());
  EXPECT_EQ(saved["drum_pads"][0]["path"], kick);
  EXPECT_EQ(saved["drum_pads"][1]["path"], snare);
  // The missing sample's path is saved again unchanged, so the pad is not lost just because its
  // file was absent for one run.
  EXPECT_EQ(saved["drum_pads"][2]["path"], gone);
  EXPECT_EQ(saved["channel_gains"][0], 0.5);
  // The 12 is dropped on the way in and written back as null, so the bad value does not return at
  // the next start.
  EXPECT_TRUE(saved["channel_duck_sources"][0].is_null());
}

TEST_F(SessionRoundTrip, ACorruptFileComesBackFromItsBackupWhichStaysAsItWas) {
  // The empty first pad puts the snare on pad 1, so the check also shows that positions survive
  // the recovery.
  const std::string backup = R"({"drum_pads": [{"path": null, "name": null}, {"path": ")" +
                             (samples_ / "snare.wav").string() + R"(", "name": "snare.wav"}]})";
  // Cut off in the middle of a key, as a write that was interrupted would leave it.
  test_support::write_file(state_file(), R"({"autoplay": true, "drum_pads": [{"pa)");
  test_support::write_file(fs::backup_path(state_file()), backup);
  // The sink has to exist before start(), since the warnings are logged while the session loads.
  logging::CaptureSink log;

  auto state = start();
  EXPECT_TRUE(log.has_containing(Level::Warn, "Corrupt JSON in"));
  EXPECT_TRUE(log.has_containing(Level::Warn, "Recovered data from backup: "));
  EXPECT_EQ(state->services.drum_pads.pad(1).path, samples_ / "snare.wav");

  ASSERT_TRUE(state->save_state());
  EXPECT_EQ(read_json(state_file())["drum_pads"][1]["path"], (samples_ / "snare.wav").string());
  // Compares the bytes and not the meaning: a save that copied the primary first would have put
  // the broken text here, and the one good copy would be gone.
  EXPECT_EQ(test_support::read_file(fs::backup_path(state_file())), backup)
      << "the corrupt primary is not backed up over the good backup";
}

TEST_F(SessionRoundTrip, BothFilesBadGiveTheDefaultsAndWriteNothingBeforeQuit) {
  test_support::write_file(state_file(), "{ not json");
  // This parses, but a session has to be an object, so it counts as corrupt like the primary.
  test_support::write_file(fs::backup_path(state_file()), "[]");
  logging::CaptureSink log;

  auto state = start();
  EXPECT_TRUE(log.has_containing(Level::Error, "is also corrupt"));
  // The defaults are ten empty pads and not an empty list.
  EXPECT_EQ(app::project::build_session_state(state->ui, state->services).drum_pads,
            std::vector<state::SavedPad>(10));
  // Starting up writes neither file, so what is left of the user's data can still be rescued by
  // hand until a save replaces it.
  EXPECT_EQ(test_support::read_file(state_file()), "{ not json");
  EXPECT_EQ(test_support::read_file(fs::backup_path(state_file())), "[]");
}

TEST_F(ProjectTest, ApplyingASessionReplacesEveryRestoredPart) {
  const stdfs::path other = home_.path() / "other";
  stdfs::create_directories(other);
  state().services.sample_types.ensure_entry(folder() / "old.wav");
  state().services.mixer.selected_channel = 6;
  state().services.mixer.channels[8].gain = 3.0f;
  std::array<float, 10> levels{};
  levels.fill(0.5f);
  // Records one tick so that the zero tick_count checked below shows a reset and not a buffer that
  // was never used.
  state().services.output_buffer.record_tick(levels, levels);

  SessionState session;
  session.last_directory = other;
  // The folder exists but gone.wav was never created, so the pad is restored with its path and
  // marked missing, and applying the session still succeeds.
  session.drum_pads = {{other / "gone.wav", "gone.wav"}};
  // Three values for ten channels: channel 2 gets 0.3, and channel 8, set to 3.0 above, has to go
  // back to the default 1.0 and not keep the old session's gain.
  session.channel_gains = {0.1f, 0.2f, 0.3f};
  session.loop_mode_overrides = {{other / "loop.wav", true}};
  session.session_loop_source = 1;
  session.loops[1].events = {{3, 0, 127, std::nullopt, std::nullopt}};
  session.loops[1].duration_samples = 44'100;
  session.loops[1].state = state::SavedLoopState::Playing;
  // One saved scene for ten slots. Slot 0 gets it, and slot 5, named and filled below, has to end
  // up as a fresh SceneSlot.
  session.scenes = {scenes::SavedScene{.loop_mask = {false, true}, .name = "Verse"}};
  state().services.scenes.scenes[5].name = "Old";
  state().services.scenes.scenes[5].loop_mask[0] = true;

  // The second round applies the session over itself. The same checks have to hold, which rules
  // out entries that pile up or depend on what was there before.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(app::project::apply_session_to_services(state().services, session));
    const app::AppServices& services = state().services;
    EXPECT_EQ(services.navigator.current_dir(), other);
    EXPECT_TRUE(services.drum_pads.pad(0).missing);
    EXPECT_EQ(services.mixer.channels[2].gain, 0.3f);
    EXPECT_EQ(services.mixer.channels[8].gain, 1.0f);
    EXPECT_EQ(services.mixer.selected_channel, 0u);
    EXPECT_FALSE(services.sample_types.find(folder() / "old.wav")) << "no per-file entry of the old session survives";
    EXPECT_EQ(services.sample_types.get_loop_mode(other / "loop.wav"), true);
    EXPECT_EQ(services.output_buffer.tick_count, 0u);
    EXPECT_EQ(services.loops.master_slot(), std::optional<std::size_t>(1));
    EXPECT_TRUE(services.loops.slots()[1].state.is<loops::LoopState::Cued>()) << "a playing loop comes back cued";
    EXPECT_EQ(services.scenes.scenes[0].name, "Verse");
    EXPECT_EQ(services.scenes.scenes[5], scenes::SceneSlot{}) << "no scene of the old session survives";
  }
}

TEST_F(ProjectTest, ASessionWhoseFolderIsGoneOpensTheHomeFolder) {
  SessionState session;
  // This folder is never created. A folder that is gone is an ordinary case and falls back to
  // HOME, unlike one that cannot be listed, which the next test expects to be refused.
  session.last_directory = home_.path() / "deleted";
  ASSERT_TRUE(app::project::apply_session_to_services(state().services, session));
  EXPECT_EQ(state().services.navigator.current_dir(), home_.path());
}

TEST_F(ProjectTest, AFolderThatCannotBeListedChangesNothing) {
  state().services.drum_pads.pad(2) = {folder() / "kick.wav", "kick", std::nullopt, false};
  state().services.mixer.channels[1].pan = 0.5f;
  state().services.sample_types.set_loop_mode(folder() / "kick.wav", true);
  state().services.loops.slots()[3].state =
      loops::LoopState::Stopped{loops::share_events({{1, 10, 127, std::nullopt, std::nullopt}}), 1'000};
  // Sets slot 3 as the loop source, so the comparison at the end covers that as well. It has to
  // come before the snapshot is taken.
  state().services.loops.restore_from_saved(state().services.loops.to_saved(), 3);
  state().services.scenes.scenes[2].name = "Kept";
  const SessionState before = app::project::build_session_state(state().ui, state().services);

  SessionState session;
  session.drum_pads = {{folder() / "other.wav", "other"}};
  session.channel_gains = {0.1f};
  // Stands in for opening the folder and refuses any path with EACCES, so the test does not depend
  // on file permissions, which a root user would bypass.
  const auto refused = [](const stdfs::path&) {
    return core::Result<fs::FsNavigator>(core::fail(core::Error::from_errno("read_dir", EACCES)));
  };
  const auto applied = app::project::apply_session_to_services(state().services, session, refused);

  ASSERT_FALSE(applied);
  EXPECT_TRUE(applied.error().has_os_errno(EACCES));
  // Compares whole snapshots, so one gain or pad applied before the folder was refused would show.
  // What a snapshot leaves out, such as the selected channel, is not covered here.
  EXPECT_EQ(app::project::build_session_state(state().ui, state().services), before);
}

}  // namespace
