// The project operations against real files in a temporary HOME: a new
// project, saving under a name and again, loading (with the backup ladder
// and missing samples), the interface state they reset and leave, and what
// a failure leaves unchanged.
#include "app/project.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>
#include <vector>

#include "app/playback_rig.hpp"
#include "app/transport_fixture.hpp"
#include "fs/derived_paths.hpp"
#include "fs/faulty_file_system.hpp"
#include "state/project.hpp"
#include "support/analytics_recorder.hpp"
#include "support/temp_home.hpp"

namespace {

namespace stdfs = std::filesystem;
using ::testing::ElementsAre;

// Copies an event's properties into a JSON object without user_id, so a test can compare the whole
// set at once. Starting from object() matters: an event with no other property then equals {} and
// not null.
nlohmann::json event_props(const analytics::event::AnalyticsEvent& event) {
  nlohmann::json props = nlohmann::json::object();
  for (const auto& [key, value] : event.properties()) {
    if (key != "user_id") props[key] = value;
  }
  return props;
}

// The members are built in order: the temporary HOME comes first because samples_ is derived from
// it and the rig and the app state come after it. fixture_ is optional because SetUp builds it
// from the rig's options.
class ProjectOpsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    analytics::service::identify("user-1", "user@example.com");
    fixture_.emplace(rig_.fixture_options());
    test_support::write_file(samples_ / "kick.wav", "RIFF");
    // Throws away whatever set-up recorded, so the sizes the tests check count just their own
    // events.
    analytics_.take();
  }
  app::AppState& state() { return fixture_->state(); }
  // Dereferences the result unchecked, so it needs the HOME that home_ provides.
  stdfs::path projects() const { return *state::projects_dir(); }
  // A session worth saving: a pad, a mixer value, a scene with a loop.
  void fill_session() {
    // The values here differ from the defaults a new project gives (gain 2.5 against 1.0, autoplay
    // off against on), so both a reset and a load can be seen. There is one pad, one loop and one
    // scene with a loop, which is where the counts of 1 in the analytics checks come from.
    state().services.drum_pads.pad(2) = {samples_ / "kick.wav", "kick.wav", std::nullopt, false};
    state().services.mixer.channels[2].gain = 2.5f;
    state().services.scenes.scenes[3].loop_mask[1] = true;
    state().services.loops.slots()[1].state =
        loops::LoopState::Stopped{loops::share_events({loops::LoopEvent{2, 10, 127, std::nullopt, std::nullopt}}), 100};
    state().ui.autoplay = false;
    state().ui.quantize_params.swing_percent = 60;
    state().ui.unsaved_changes = true;
  }
  // Taking the events also empties the recorder: each call returns what was sent since the last
  // one. A bare events() in a test discards the events of its preparation.
  std::vector<analytics::event::AnalyticsEvent> events() { return analytics_.take_tracks(); }

  test_support::TempHome home_;
  test_support::AnalyticsRecorder analytics_;
  stdfs::path samples_ = home_.path() / "samples";
  app_test::PlaybackRig rig_;
  std::optional<test_support::AppStateFixture> fixture_;
};

TEST_F(ProjectOpsTest, NewProjectStartsAfreshAndResetsOnlyTheTransientState) {
  fill_session();
  // The open project is set by hand here, with no file behind it, since new_project has to forget
  // the path and name whether or not the file exists.
  state().ui.project_path = (projects() / "Old.velko").string();
  state().ui.project_name = "Old";
  state().ui.selected_loop = 4;
  state().ui.chop_mode[1] = true;
  state().ui.status = "busy";
  state().ui.loop_triggered_pads[3] = {1, 2};
  state().ui.help_open = true;  // not transient: stays
  state().ui.settings.quantization.default_amount = 40;

  ASSERT_TRUE(app::project::new_project(state()));

  app::AppUiState& ui = state().ui;
  EXPECT_FALSE(ui.project_path);
  EXPECT_FALSE(ui.project_name);
  EXPECT_FALSE(ui.unsaved_changes);
  EXPECT_TRUE(ui.autoplay);
  // Nothing in this test changes pad_jump, so this checks the default itself, while autoplay above
  // was switched off by fill_session and has to come back on.
  EXPECT_TRUE(ui.pad_jump);
  EXPECT_EQ(ui.quantize_params, loops::QuantizeParams{});
  EXPECT_FALSE(state().services.drum_pads.pad(2).path);
  EXPECT_EQ(state().services.mixer.channels[2].gain, 1.0f);
  // fill_session gave scene 3 a loop in its mask; a count of 0 shows the mask was cleared along
  // with the loop in slot 1.
  EXPECT_EQ(app::project::count_scenes(state().services), 0u);
  EXPECT_TRUE(state().services.loops.slots()[1].state.is<loops::LoopState::Empty>());
  EXPECT_EQ(ui.selected_loop, 0u);
  EXPECT_FALSE(ui.chop_mode[1]);
  EXPECT_EQ(ui.status, "");
  EXPECT_TRUE(ui.loop_triggered_pads[3].empty());
  // Open help and the user's settings do not belong to a project, so a reset that replaced the
  // whole interface state would fail on this check and the next.
  EXPECT_TRUE(ui.help_open);
  EXPECT_EQ(ui.settings.quantization.default_amount, 40);
  ASSERT_TRUE(ui.notification);
  EXPECT_EQ(ui.notification->text, "New project");
  EXPECT_EQ(ui.notification->duration, app::NotificationDuration::of_seconds(2));
  const auto sent = events();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].name(), "project_new_created");
  EXPECT_EQ(event_props(sent[0]), nlohmann::json::object());
}

TEST_F(ProjectOpsTest, SaveAsWritesTheSessionAndMakesItTheOpenProject) {
  fill_session();
  const auto path = app::project::save_project_as(state(), "Alpha");
  ASSERT_TRUE(path) << path.error().full_message();
  EXPECT_EQ(*path, projects() / "Alpha.velko");
  EXPECT_EQ(state().ui.project_path, std::optional<std::string>(path->string()));
  EXPECT_EQ(state().ui.project_name, std::optional<std::string>("Alpha"));
  EXPECT_FALSE(state().ui.unsaved_changes);
  // Reads the project back from disk, so the checks below are on what was written and not on the
  // state in memory.
  const auto file = state::ProjectFile::load(*path);
  ASSERT_TRUE(file);
  EXPECT_EQ(file->name, "Alpha");
  EXPECT_EQ(file->session.drum_pads[2].path, samples_ / "kick.wav");
  auto sent = events();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].name(), "project_saved");
  // is_new is true because no project was open before this save.
  EXPECT_EQ(event_props(sent[0]),
            (nlohmann::json{{"is_new", true}, {"pad_count", 1}, {"loop_count", 1}, {"scene_count", 1}}));

  // With a project open, saving as switches to the new name.
  ASSERT_TRUE(app::project::save_project_as(state(), "Beta"));
  EXPECT_EQ(state().ui.project_name, std::optional<std::string>("Beta"));
  sent = events();
  ASSERT_EQ(sent.size(), 1u);
  // is_new depends on whether a project was open, not on whether the file existed: Beta.velko is a
  // new file, yet the event says false because Alpha was open.
  EXPECT_EQ(event_props(sent[0])["is_new"], false);
  // Saving under a new name neither moves nor removes the old file.
  EXPECT_TRUE(stdfs::exists(projects() / "Alpha.velko"));
}

TEST_F(ProjectOpsTest, TypedNamesStayInTheProjectsFolder) {
  // The names try parent folders, an absolute path, a separator and a bare "..". The length 4
  // keeps the NUL inside the string, which would otherwise end at "nu", and 300 characters are
  // more than the 255 bytes common file systems allow for one name.
  const std::vector<std::string> names{"../x", "/abs", "a/b", "..", std::string("nu\0l", 4), std::string(300, 'n')};
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const auto path = app::project::save_project_as(state(), name);
    ASSERT_TRUE(path) << path.error().full_message();
    // Checks the folder itself and not just a prefix: a name with a slash must not make a
    // subfolder either.
    EXPECT_EQ(path->parent_path(), projects());
    EXPECT_TRUE(stdfs::is_regular_file(*path));
  }
  std::size_t files = 0;
  for (const auto& entry : stdfs::recursive_directory_iterator(home_.path())) files += entry.is_regular_file() ? 1 : 0;
  // Walking the whole HOME catches a file that landed outside the Projects folder or was left over
  // from writing. Six also shows that no two of the names ended up as the same file, which would
  // give 5 + 1.
  EXPECT_EQ(files, 6u + 1u);  // the six projects and the sample
}

TEST_F(ProjectOpsTest, SavingAgainKeepsTheCreationTimeAndNamesAnUnnamedProjectUntitled) {
  ASSERT_TRUE(app::project::save_project_as(state(), "Keep"));
  const stdfs::path path = projects() / "Keep.velko";
  state::ProjectFile first = state::ProjectFile::load(path).value();
  // An old, fixed time is written into the file itself, where the next save has to find it. A save
  // that took the time from the clock would give a different value.
  first.created_at = "2001-02-03T04:05:06Z";
  ASSERT_TRUE(first.save(path, state().clock()));
  state().ui.unsaved_changes = true;
  // The path stays set while the name goes, so the save still knows its file, Keep.velko, but has
  // to fall back on a name to write inside it.
  state().ui.project_name.reset();
  events();

  const auto saved = app::project::save_current_project(state());
  ASSERT_TRUE(saved) << saved.error().full_message();
  const state::ProjectFile again = state::ProjectFile::load(path).value();
  EXPECT_EQ(again.created_at, "2001-02-03T04:05:06Z");
  EXPECT_EQ(again.name, "Untitled");
  EXPECT_FALSE(state().ui.unsaved_changes);
  const auto sent = events();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(event_props(sent[0])["is_new"], false);

  // A file that has gone is written anew.
  stdfs::remove(path);
  ASSERT_TRUE(app::project::save_current_project(state()));
  EXPECT_TRUE(state::ProjectFile::load(path));
}

TEST_F(ProjectOpsTest, SaveFailuresChangeNothing) {
  // The flag is raised first because a failed save has to leave it up; the user would otherwise
  // believe the work was stored.
  state().ui.unsaved_changes = true;
  const auto none = app::project::save_current_project(state());
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().full_message(), "No project path set");

  // A hand-edited path outside the Projects folder is refused.
  state().ui.project_path = (home_.path() / "elsewhere.velko").string();
  const auto outside = app::project::save_current_project(state());
  ASSERT_FALSE(outside);
  EXPECT_TRUE(outside.error().full_message().starts_with("Not a project file: ")) << outside.error().full_message();
  EXPECT_FALSE(stdfs::exists(home_.path() / "elsewhere.velko"));
  EXPECT_TRUE(state().ui.unsaved_changes);

  // A refused write keeps the old project open and unsaved.
  state().ui.project_path = (projects() / "Open.velko").string();
  state().ui.project_name = "Open";
  test_support::FaultyFileSystem files;
  // The fault is passed to the one call below, so the save fails while creating its file although
  // the name and the folder are good.
  files.fail(test_support::FaultyFileSystem::Op::CreateFile, std::make_error_code(std::errc::permission_denied));
  ASSERT_FALSE(app::project::save_project_as(state(), "Other", files));
  EXPECT_EQ(state().ui.project_name, std::optional<std::string>("Open"));
  EXPECT_TRUE(state().ui.unsaved_changes);
  // The recorder is not emptied anywhere in this test, so this covers all three refused saves.
  EXPECT_TRUE(events().empty());
}

TEST_F(ProjectOpsTest, LoadShowsTheProjectsSessionAndAnnouncesMissingSamples) {
  fill_session();
  test_support::write_file(samples_ / "snare.wav", "RIFF");
  state().services.drum_pads.pad(5) = {samples_ / "snare.wav", "snare.wav", std::nullopt, false};
  ASSERT_TRUE(app::project::save_project_as(state(), "Song"));
  // The sample goes after the save, so the project still names it but the load cannot find it.
  stdfs::remove(samples_ / "snare.wav");
  // Clears the session first, so what the checks find after the load, such as autoplay off and
  // gain 2.5, has to come from the file.
  ASSERT_TRUE(app::project::new_project(state()));
  // The selection is not part of what the load restores: it has to return to 0 and not stay at 7.
  state().ui.selected_scene = 7;
  events();

  const auto loaded = app::project::load_project(state(), projects() / "Song.velko");
  ASSERT_TRUE(loaded) << loaded.error().full_message();
  EXPECT_EQ(loaded->missing_samples, 1u);
  EXPECT_EQ(state().services.drum_pads.pad(2).path, samples_ / "kick.wav");
  EXPECT_EQ(state().services.mixer.channels[2].gain, 2.5f);
  EXPECT_FALSE(state().ui.autoplay);
  EXPECT_EQ(state().ui.quantize_params.swing_percent, 60);
  EXPECT_EQ(state().ui.project_name, std::optional<std::string>("Song"));
  EXPECT_EQ(state().ui.project_path, std::optional<std::string>((projects() / "Song.velko").string()));
  EXPECT_FALSE(state().ui.unsaved_changes);
  EXPECT_EQ(state().ui.selected_scene, 0u);
  ASSERT_TRUE(state().ui.notification);
  EXPECT_EQ(state().ui.notification->text, "Missing sample: snare.wav");
  const auto sent = events();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].name(), "project_loaded");
  // pad_count is 2 although one sample is missing: a pad whose file is gone keeps its path and
  // still counts.
  EXPECT_EQ(event_props(sent[0]),
            (nlohmann::json{{"pad_count", 2}, {"loop_count", 1}, {"scene_count", 1}, {"missing_samples", 1}}));
}

TEST_F(ProjectOpsTest, ACorruptProjectLoadsFromItsBackupAndOneWithoutIsRefusedUntouched) {
  fill_session();
  ASSERT_TRUE(app::project::save_project_as(state(), "Twice"));
  ASSERT_TRUE(app::project::save_project_as(state(), "Twice"));  // the first file becomes the backup
  const stdfs::path path = projects() / "Twice.velko";
  // Breaks the main file alone; the backup made by the second save still holds the same session.
  test_support::write_file(path, "{ not json");
  ASSERT_TRUE(app::project::new_project(state()));
  ASSERT_TRUE(app::project::load_project(state(), path));
  EXPECT_EQ(state().services.drum_pads.pad(2).path, samples_ / "kick.wav");

  // Both files bad: nothing changes, playback goes on.
  test_support::write_file(fs::backup_path(path), "also bad");
  state().services.drum_pads.pad(7) = {samples_ / "kick.wav", "kept", std::nullopt, false};
  state().ui.unsaved_changes = true;
  // A load that stopped playback before it knew the file was usable would raise this count.
  const std::size_t stops = rig_.player->stops;
  const auto failed = app::project::load_project(state(), path);
  ASSERT_FALSE(failed);
  // With both files unreadable the error is about the backup, the last one tried. Below, with the
  // backup removed, the message changes to one about finding no usable file.
  EXPECT_TRUE(failed.error().full_message().starts_with("Backup ")) << failed.error().full_message();
  EXPECT_EQ(state().services.drum_pads.pad(7).name, std::optional<std::string>("kept"));
  EXPECT_TRUE(state().ui.unsaved_changes);
  EXPECT_EQ(rig_.player->stops, stops);
  stdfs::remove(fs::backup_path(path));
  const auto no_backup = app::project::load_project(state(), path);
  ASSERT_FALSE(no_backup);
  EXPECT_TRUE(no_backup.error().full_message().starts_with("No usable project file at"))
      << no_backup.error().full_message();
  const auto missing = app::project::load_project(state(), projects() / "Nowhere.velko");
  EXPECT_FALSE(missing);
  // The name is still that of the last load that worked, after three that failed.
  EXPECT_EQ(state().ui.project_name, std::optional<std::string>("Twice"));
}

// Loading replaces the running loops: the scheduler hears the old ones go.
class ProjectLoadLoopsTest : public transport_test::TransportFixture {};

TEST_F(ProjectLoadLoopsTest, LoadingUnschedulesTheOldLoopsAndDropsTheOldScenes) {
  // Saved while no loop exists, so the project's slot 4 is empty and loading it has to clear the
  // loop started next.
  ASSERT_TRUE(app::project::save_project_as(state(), "Quiet"));
  playing(4, 44'100, {loops::LoopEvent{1, 0, 127, std::nullopt, std::nullopt}});
  scene_manager().scenes[2].loop_mask[4] = true;
  (void)take_updates();

  ASSERT_TRUE(app::project::load_project(state(), *state::projects_dir() / "Quiet.velko"));

  // Clearing the slot is not enough: without the Remove message the scheduler would go on playing
  // a loop the interface no longer shows.
  EXPECT_THAT(sent(), ::testing::Contains("Remove slot=4"));
  EXPECT_TRUE(slot_state(4).is<loops::LoopState::Empty>());
  EXPECT_FALSE(scene_manager().scenes[2].has_loops());
}

}  // namespace
