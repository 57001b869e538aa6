// The project keys and dialogs end to end in the application state: Ctrl+S,
// Ctrl+Shift+S, Ctrl+O and Ctrl+N from the global layer, the save dialog's
// editing and its overwrite question, the open dialog's choice, load and
// delete, and the confirm dialog's project actions. Real files in a
// temporary HOME.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/handlers/dispatch.hpp"
#include "app/handlers/global.hpp"
#include "app/handlers/modals/confirm.hpp"
#include "app/handlers/modals/project_load.hpp"
#include "app/handlers/modals/project_save.hpp"
#include "app/playback_rig.hpp"
#include "app/project.hpp"
#include "fs/derived_paths.hpp"
#include "fs/faulty_file_system.hpp"
#include "state/project.hpp"
#include "support/analytics_recorder.hpp"
#include "support/temp_home.hpp"

namespace {

namespace stdfs = std::filesystem;
using app::ModalRoute;
using app::Route;
using term::KeyCode;
using term::KeyCodeKind;
using term::KeyEvent;
using term::KeyModifiers;

// The modifiers are passed beside the character and never change it, so a Shift chord has to give
// the capital letter itself, as Ctrl+Shift+S does below.
KeyEvent chr(char32_t c, KeyModifiers modifiers = KeyModifiers::None) { return {KeyCode::character(c), modifiers}; }
KeyEvent code(KeyCodeKind kind) { return {KeyCode::of(kind)}; }

class ProjectDialogsTest : public ::testing::Test {
 protected:
  // The application state is built here rather than in the constructor, when every member is
  // already in place: the temporary HOME, the recorder and the rig whose options it takes.
  void SetUp() override { fixture_.emplace(rig_.fixture_options()); }
  app::AppState& state() { return fixture_->state(); }
  stdfs::path projects() const { return *state::projects_dir(); }
  std::string route() { return state().location.current().path(); }

  // One key through the program's path: the global layer, then the route.
  void press(const KeyEvent& key) {
    // The route is copied before the global layer sees the key, because that layer may navigate. A
    // key it leaves alone then goes to the screen that was current when the key was pressed.
    const Route current = state().location.current();
    if (!app::handlers::try_global(state(), key).is_consumed()) {
      (void)app::handlers::dispatch_route(state(), current, key);
    }
  }
  void type(std::u32string_view text) {
    for (const char32_t c : text) press(chr(c));
  }
  // Valid only while the save dialog is open: the optional is dereferenced unchecked, and closing
  // the dialog empties it.
  app::ProjectSaveModalState& save_modal() { return *state().ui.project_save_modal; }
  // A project whose first pad holds an existing file.
  void make_project(std::string_view name, std::string_view pad_name) {
    // Every project made here points at the same a.wav, so calling this twice rewrites one sample
    // and changes only the pad's name and the project. Saving also makes the new project the open
    // one. A failed assertion leaves just this helper; the calling test runs on.
    test_support::write_file(home_.path() / "a.wav", "RIFF");
    state().services.drum_pads.pad(0) = {home_.path() / "a.wav", std::string(pad_name), std::nullopt, false};
    ASSERT_TRUE(app::project::save_project_as(state(), name));
  }

  // Members are built in this order and destroyed in reverse, so HOME is redirected before the rig
  // and the state exist and is put back after both are gone.
  test_support::TempHome home_;
  test_support::AnalyticsRecorder analytics_;
  app_test::PlaybackRig rig_;
  std::optional<test_support::AppStateFixture> fixture_;
};

// Two paths through one key: with no project file Ctrl+S opens the dialog with the current name
// filled in, with one it writes straight away. The flag in the expected dialog state tells Ctrl+S
// (false) from Ctrl+Shift+S (true).
TEST_F(ProjectDialogsTest, CtrlSNamesAProjectWithoutAFileThenSavesIt) {
  state().ui.project_name = "demo";
  press(chr('s', KeyModifiers::Control));
  EXPECT_EQ(route(), "/project-save");
  EXPECT_EQ(save_modal(), app::ProjectSaveModalState("demo", false));
  // The cursor starts behind the last character, and "demo" has four.
  EXPECT_EQ(save_modal().cursor, 4u);
  press(code(KeyCodeKind::Enter));

  EXPECT_EQ(route(), "/pads/0");
  EXPECT_FALSE(state().ui.project_save_modal);
  ASSERT_TRUE(state().ui.notification);
  EXPECT_EQ(state().ui.notification->text, "Saved: demo");
  EXPECT_TRUE(stdfs::exists(projects() / "demo.velko"));

  // With a file, Ctrl+S saves at once; Ctrl+Shift+S still asks for a name.
  state().ui.unsaved_changes = true;
  // The first save left the same text, "Saved: demo". Without this reset the check below would
  // pass even if the second save showed no notice.
  state().ui.notification.reset();
  press(chr('s', KeyModifiers::Control));
  EXPECT_EQ(route(), "/pads/0");
  EXPECT_FALSE(state().ui.unsaved_changes);
  EXPECT_EQ(state().ui.notification->text, "Saved: demo");
  press(chr('S', KeyModifiers::Control | KeyModifiers::Shift));
  EXPECT_EQ(route(), "/project-save");
  EXPECT_EQ(save_modal(), app::ProjectSaveModalState("demo", true));
}

// The proposed name depends on the date, so only its shape is checked: two spaces, hence three
// parts, with a year of this century in front.
TEST_F(ProjectDialogsTest, WithoutANameTheDialogProposesADatedOne) {
  press(chr('s', KeyModifiers::Control));
  ASSERT_TRUE(state().ui.project_save_modal);
  const std::string& name = save_modal().name;
  EXPECT_EQ(std::count(name.begin(), name.end(), ' '), 2) << name;
  EXPECT_EQ(name.substr(0, 2), "20") << name;
}

// The cursor counts characters, not bytes: "abé" is four bytes in UTF-8 but puts the cursor at 3,
// and the arrow alone takes three bytes. An editor that moved by bytes would cut such a character
// in half.
TEST_F(ProjectDialogsTest, TheNameEditorCountsCharacters) {
  app::handlers::modals::open_project_save(state(), "ab", false);
  struct Step {
    KeyEvent key;
    std::string name;
    std::size_t cursor;
  };
  // The steps build on each other; each row gives the name and cursor after its key. The insertion
  // in the middle shows the order: from "abé" with the cursor at 2, the arrow lands before the é
  // and the cursor moves to 3, so Delete then removes the é.
  const std::vector<Step> steps{
      {chr(U'é'), "abé", 3},
      {code(KeyCodeKind::Left), "abé", 2},
      {chr(U'→'), "ab→é", 3},
      {code(KeyCodeKind::Delete), "ab→", 3},
      {code(KeyCodeKind::Delete), "ab→", 3},  // at the end: nothing
      {code(KeyCodeKind::Backspace), "ab", 2},
      {code(KeyCodeKind::Home), "ab", 0},
      {code(KeyCodeKind::Backspace), "ab", 0},  // at the start: nothing
      {code(KeyCodeKind::Left), "ab", 0},
      {chr('x', KeyModifiers::Control), "ab", 0},  // Control types nothing
      {code(KeyCodeKind::End), "ab", 2},
      {code(KeyCodeKind::Right), "ab", 2},
      {chr('?'), "ab", 2},  // the global layer's help
  };
  for (const Step& step : steps) {
    press(step.key);
    // The question mark never reaches the name field, since the global layer takes it to open the
    // help. The second press closes the help, so that the keys after the loop reach the dialog
    // again.
    if (state().ui.help_open) {
      press(chr('?'));
      continue;
    }
    EXPECT_EQ(save_modal().name, step.name);
    EXPECT_EQ(save_modal().cursor, step.cursor);
  }
  // A name of spaces only keeps the dialog open.
  save_modal().name = " \u3000 ";
  // U+3000 is the ideographic space, so the blank check has to know Unicode spaces as well as the
  // ASCII one. Enter on such a name neither saves nor closes.
  press(code(KeyCodeKind::Enter));
  EXPECT_EQ(route(), "/project-save");
  press(code(KeyCodeKind::Esc));
  EXPECT_EQ(route(), "/pads/0");
  EXPECT_FALSE(state().ui.project_save_modal);
}

TEST_F(ProjectDialogsTest, SavingOverAnotherProjectAsksAndEscKeepsTheFile) {
  make_project("demo", "first");
  // The save above made "demo" the open project, and its own file is overwritten without a
  // question. Forgetting path and name turns the file into another project's.
  state().ui.project_path.reset();
  state().ui.project_name.reset();
  const std::string before = test_support::read_file(projects() / "demo.velko").value();
  // The spaces around the name are trimmed before the file is looked up: the pending action and
  // the message below both carry plain "demo".
  app::handlers::modals::open_project_save(state(), "  demo ", false);
  press(code(KeyCodeKind::Enter));

  EXPECT_EQ(route(), "/confirm");
  EXPECT_EQ(state().ui.pending_action, app::PendingAction(app::PendingAction::OverwriteProject{"demo"}));
  EXPECT_EQ(state().ui.confirm_modal->title, "Overwrite Project");
  EXPECT_EQ(state().ui.confirm_modal->message, "A project named \"demo\" already exists. Overwrite it?");
  press(code(KeyCodeKind::Esc));
  EXPECT_EQ(route(), "/pads/0");
  // The whole content is compared, so a rewrite that merely left the file in place would be
  // noticed. Esc leads back to the pads, not to the save dialog.
  EXPECT_EQ(test_support::read_file(projects() / "demo.velko"), before);

  // Confirmed, it is written.
  app::handlers::modals::open_project_save(state(), "demo", false);
  press(code(KeyCodeKind::Enter));
  // Cancel is selected when the question opens; Right moves to the confirming button.
  press(code(KeyCodeKind::Right));
  press(code(KeyCodeKind::Enter));
  EXPECT_EQ(route(), "/pads/0");
  EXPECT_EQ(state().ui.notification->text, "Saved: demo");
  EXPECT_EQ(state().ui.project_name, std::optional<std::string>("demo"));

  // The open project's own file is saved without asking, also under another
  // name that maps to it; a new name saves at once; another project's file
  // asks.
  app::handlers::modals::open_project_save(state(), "demo", false);
  press(code(KeyCodeKind::Enter));
  EXPECT_EQ(route(), "/pads/0");
  // The slash cannot stay in a file name, so the file's name differs from the project's, which
  // keeps the slash. That file does not exist yet, and the save goes through and becomes the open
  // project's file.
  app::handlers::modals::open_project_save(state(), "de/mo", false);
  press(code(KeyCodeKind::Enter));
  EXPECT_EQ(route(), "/pads/0");
  EXPECT_EQ(state().ui.project_name, std::optional<std::string>("de/mo"));
  // The colon is replaced as the slash was, so this name leads to the file just written. That file
  // belongs to the open project, and no question comes.
  app::handlers::modals::open_project_save(state(), "de:mo", false);
  press(code(KeyCodeKind::Enter));
  EXPECT_EQ(route(), "/pads/0");
  // The open project has moved on to the other file, so demo.velko is again someone else's,
  // although this same session wrote it. What counts is the current project path, not who wrote
  // the file.
  app::handlers::modals::open_project_save(state(), "demo", false);
  press(code(KeyCodeKind::Enter));
  EXPECT_EQ(route(), "/confirm");
}

TEST_F(ProjectDialogsTest, ASaveIntoAnUnusableFolderIsReportedAndStaysUnsaved) {
  stdfs::create_directories(home_.path() / "Documents" / "Velko Zuzuzir");
  // A plain file sits where the projects folder belongs, so the folder can be neither created nor
  // listed. This makes both operations fail without touching permissions.
  test_support::write_file(home_.path() / "Documents" / "Velko Zuzuzir" / "Projects", "a file");
  state().ui.unsaved_changes = true;
  app::handlers::modals::open_project_save(state(), "x", false);
  press(code(KeyCodeKind::Enter));
  EXPECT_EQ(route(), "/pads/0");
  // Only the prefix is compared, because the rest of the text comes from the failure itself.
  EXPECT_TRUE(state().ui.status.starts_with("Save failed: ")) << state().ui.status;
  // The flag has to survive a failed save, or a later load or new project would discard the work
  // without asking.
  EXPECT_TRUE(state().ui.unsaved_changes);

  // A failed listing is reported differently from an empty one, and the dialog does not open in
  // either case.
  press(chr('o', KeyModifiers::Control));
  EXPECT_TRUE(state().ui.status.starts_with("Failed to list projects: ")) << state().ui.status;
  EXPECT_EQ(route(), "/pads/0");
}

TEST_F(ProjectDialogsTest, CtrlOListsNewestFirstAndEnterLoads) {
  press(chr('o', KeyModifiers::Control));
  EXPECT_EQ(state().ui.status, "No projects found");
  EXPECT_EQ(route(), "/pads/0");

  make_project("Alpha", "alpha-pad");
  // The list is sorted by time, so the two saves need different times for the expected order to be
  // certain.
  fixture_->fake_clock()->advance(std::chrono::seconds(2));
  make_project("Beta", "beta-pad");
  // Starting afresh empties the pad that Beta filled, so the name checked after the load can only
  // have come from Alpha's file.
  ASSERT_TRUE(app::project::new_project(state()));
  press(chr('o', KeyModifiers::Control));
  EXPECT_EQ(route(), "/project-load");
  ASSERT_TRUE(state().ui.project_load_modal);
  ASSERT_EQ(state().ui.project_load_modal->projects.size(), 2u);
  EXPECT_EQ(state().ui.project_load_modal->projects[0].name, "Beta");

  // With two entries the selection goes from 0 up to 1, down around the end to 0, and down again
  // to 1, which is Alpha, the older one. Both ends wrap.
  press(code(KeyCodeKind::Up));  // wraps to the last
  EXPECT_EQ(state().ui.project_load_modal->selected, 1u);
  press(code(KeyCodeKind::Down));
  press(code(KeyCodeKind::Down));
  EXPECT_EQ(state().ui.project_load_modal->selected, 1u);
  // The notice of the new project gives way to the load's.
  press(code(KeyCodeKind::Enter));
  EXPECT_EQ(route(), "/pads/0");
  EXPECT_FALSE(state().ui.project_load_modal);
  EXPECT_EQ(state().ui.project_name, std::optional<std::string>("Alpha"));
  EXPECT_EQ(state().services.drum_pads.pad(0).name, std::optional<std::string>("alpha-pad"));
  EXPECT_EQ(state().ui.notification->text, "Loaded: Alpha");
}

// The same question guards loading and starting afresh. It is asked only while the unsaved flag is
// set, which the test does by hand, and its default answer keeps the work.
TEST_F(ProjectDialogsTest, UnsavedChangesAskBeforeLoadingOrStartingAfresh) {
  make_project("Alpha", "alpha-pad");
  state().ui.unsaved_changes = true;
  press(chr('o', KeyModifiers::Control));
  press(code(KeyCodeKind::Enter));
  EXPECT_EQ(route(), "/confirm");
  EXPECT_EQ(state().ui.confirm_modal->title, "Load Project");
  EXPECT_EQ(state().ui.confirm_modal->message, "Discard unsaved changes to \"Alpha\"?");
  press(code(KeyCodeKind::Enter));  // cancel is selected
  EXPECT_EQ(route(), "/pads/0");
  EXPECT_TRUE(state().ui.unsaved_changes);

  press(chr('o', KeyModifiers::Control));
  press(code(KeyCodeKind::Enter));
  press(code(KeyCodeKind::Right));
  press(code(KeyCodeKind::Enter));
  EXPECT_EQ(route(), "/pads/0");
  EXPECT_FALSE(state().ui.unsaved_changes);
  EXPECT_EQ(state().ui.notification->text, "Loaded: Alpha");
  // The list and the question must leave nothing in the history, otherwise going back would lead
  // to a dialog whose state is already gone.
  EXPECT_FALSE(state().location.can_go_back());

  state().ui.unsaved_changes = true;
  press(chr('n', KeyModifiers::Control));
  EXPECT_EQ(route(), "/confirm");
  EXPECT_EQ(state().ui.confirm_modal->title, "New Project");
  press(code(KeyCodeKind::Right));
  press(code(KeyCodeKind::Enter));
  EXPECT_EQ(route(), "/pads/0");
  EXPECT_FALSE(state().ui.project_name);
  EXPECT_EQ(state().ui.notification->text, "New project");
  EXPECT_FALSE(state().services.drum_pads.pad(0).path);

  // Without unsaved changes Ctrl+N starts at once.
  state().services.drum_pads.pad(0) = {home_.path() / "a.wav", "x", std::nullopt, false};
  press(chr('n', KeyModifiers::Control));
  EXPECT_EQ(route(), "/pads/0");
  EXPECT_FALSE(state().services.drum_pads.pad(0).path);
}

TEST_F(ProjectDialogsTest, AMissingSampleNoticeStaysOverTheLoadedOne) {
  // "missing.wav" is the pad's name, while the file removed below is a.wav. The notice therefore
  // names the pad's label and not the path. It also has to win over "Loaded: Gone", which the same
  // load would otherwise show.
  make_project("Gone", "missing.wav");
  std::filesystem::remove(home_.path() / "a.wav");
  ASSERT_TRUE(app::project::new_project(state()));
  press(chr('o', KeyModifiers::Control));
  press(code(KeyCodeKind::Enter));
  EXPECT_EQ(state().ui.notification->text, "Missing sample: missing.wav");
}

TEST_F(ProjectDialogsTest, AProjectChangedAfterListingFailsToLoadOrDelete) {
  make_project("Alpha", "a");
  press(chr('o', KeyModifiers::Control));
  // The list was read while the file was still good, so the entry can be chosen and the damage
  // shows only on loading. The failed load closes the dialog.
  test_support::write_file(projects() / "Alpha.velko", "broken");
  press(code(KeyCodeKind::Enter));
  EXPECT_TRUE(state().ui.status.starts_with("Load failed: No usable project file at")) << state().ui.status;
  EXPECT_EQ(route(), "/pads/0");

  make_project("Beta", "b");
  press(chr('o', KeyModifiers::Control));
  // Here the file vanishes under the open list. Unlike a failed load, a failed delete keeps both
  // the dialog and its question, as the last two checks show.
  stdfs::remove(projects() / "Beta.velko");
  press(chr('d'));
  press(chr('y'));
  EXPECT_TRUE(state().ui.status.starts_with("Delete failed: Failed to delete project: ")) << state().ui.status;
  EXPECT_TRUE(state().ui.project_load_modal->confirm_delete);
  EXPECT_EQ(route(), "/project-load");
}

TEST_F(ProjectDialogsTest, DeleteAsksAndTheLastDeletionClosesTheList) {
  make_project("Alpha", "a");
  fixture_->fake_clock()->advance(std::chrono::seconds(2));
  make_project("Beta", "b");
  // Saving over an existing file keeps the old one as a backup. Without this second save the
  // backup check below would pass with no backup ever made.
  ASSERT_TRUE(app::project::save_project_as(state(), "Beta"));  // Beta gets a backup
  press(chr('o', KeyModifiers::Control));

  press(chr('d'));
  EXPECT_TRUE(state().ui.project_load_modal->confirm_delete);
  press(chr('n'));  // any other key only withdraws the question
  EXPECT_FALSE(state().ui.project_load_modal->confirm_delete);
  EXPECT_TRUE(stdfs::exists(projects() / "Beta.velko"));

  // Capitals work as well as small letters. Beta is the newest and so entry 0; once it is gone
  // Alpha moves up into that place and the selection stays at 0.
  press(chr('D'));
  press(chr('Y'));
  EXPECT_EQ(route(), "/project-load");
  EXPECT_FALSE(stdfs::exists(projects() / "Beta.velko"));
  EXPECT_FALSE(stdfs::exists(fs::backup_path(projects() / "Beta.velko")));
  ASSERT_EQ(state().ui.project_load_modal->projects.size(), 1u);
  EXPECT_EQ(state().ui.project_load_modal->selected, 0u);

  press(chr('d'));
  press(chr('y'));
  EXPECT_EQ(state().ui.status, "No projects remaining");
  EXPECT_EQ(route(), "/pads/0");
  EXPECT_FALSE(state().ui.project_load_modal);
  // An empty folder proves that no backup or temporary file was left behind either.
  EXPECT_TRUE(stdfs::is_empty(projects()));
}

// The return value says whether the list is empty afterwards, not whether something was removed,
// so a second call on the emptied list is true again.
TEST(ProjectLoadModalState, RemoveProjectComparesPathsByComponent) {
  auto entry = [](std::string path) { return state::ProjectListEntry{path, path, "2026-01-01", 0}; };
  // "/p//b.velko" and "/p/b.velko" have the same components, so one call removes both entries. The
  // selection stood at 2, past the end of the remaining single entry, and is pulled back to 0; the
  // delete question is withdrawn too.
  app::ProjectLoadModalState modal{{entry("/p/a.velko"), entry("/p/b.velko"), entry("/p//b.velko")}, 2, true};
  EXPECT_FALSE(modal.remove_project("/p/b.velko"));
  ASSERT_EQ(modal.projects.size(), 1u);
  EXPECT_EQ(modal.selected, 0u);
  EXPECT_FALSE(modal.confirm_delete);
  EXPECT_TRUE(modal.remove_project("/p/a.velko"));
  EXPECT_TRUE(modal.remove_project("/p/a.velko"));  // empty before as well
}

}  // namespace
