// The file browser's keys against the real navigator on folder trees made
// here, the playback service on the recording fake player, real stars.json
// and config.json in a temporary home, and analytics recorded.
#include "app/handlers/browser.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "app/handlers/dispatch.hpp"
#include "app/handlers/pad_fixture.hpp"
#include "app/handlers/util.hpp"
#include "fs/faulty_file_system.hpp"
#include "logging/capture.hpp"
#include "stars/store.hpp"
#include "support/temp_home.hpp"

namespace {

namespace stdfs = std::filesystem;
using app::PadView;
using app::Route;
using app::SlotView;
using app::handlers::KeyDisposition;
using term::KeyCode;
using term::KeyCodeKind;
using term::KeyEvent;
using term::KeyModifiers;
using Kind = KeyDisposition::Kind;

// Modifiers are a separate argument because one key can arrive in several forms: the star tests
// send '*' alone, '*' with Shift and '8' with Shift, and the handler takes all three as the star
// key.
KeyEvent chr(char32_t c, KeyModifiers modifiers = KeyModifiers::None) { return {KeyCode::character(c), modifiers}; }
KeyEvent code(KeyCodeKind kind) { return {KeyCode::of(kind)}; }

// Each test drives the handler directly through press and then reads navigator, UI state, route,
// player and analytics, which all belong to the fixture and carry over from one key to the next. A
// test that sends several keys therefore has to reset or remember whatever an earlier key may have
// left behind.
class AppHandlersBrowser : public pads_test::PadFixture {
 protected:
  // The base fixture is constructed before this body runs, so the services replaced here already
  // exist. The kit lies one level below the browser folder, which gives the tests of going up a
  // known parent to land in.
  AppHandlersBrowser() {
    state().services.stars = stars::store::StarStore::load();
    kit_ = fixture.browser_folder() / "kit";
    stdfs::create_directories(kit_);
  }

  const stdfs::path& kit() const { return kit_; }
  fs::FsNavigator& navigator() { return state().services.navigator; }
  app::AppUiState& ui() { return state().ui; }
  const Route& route() { return state().location.current(); }

  // Writes files below the kit (a name ending in '/' is a folder) and shows
  // the kit with its first row after ".." selected.
  void make_kit(std::initializer_list<std::string_view> names) {
    // Callers name a folder before the files in it. Nothing is removed, so a second call in the
    // same test adds to the kit and lists it again.
    for (std::string_view name : names) {
      if (name.ends_with('/')) {
        stdfs::create_directories(kit_ / name.substr(0, name.size() - 1));
      } else {
        // Four bytes are enough for a row in the list but are no playable sound; a test that needs
        // audio inserts it into the playback service already decoded.
        test_support::write_file(kit_ / name, "RIFF");
      }
    }
    // A failed assertion here, as in select, returns from the helper only; the test is marked as
    // failed but goes on with its next line.
    ASSERT_TRUE(navigator().navigate_to_path(kit_));
  }
  // Moves the selection by name, so that tests don't depend on how the navigator sorts its rows.
  // An unknown name fails the test and leaves the selection where it was.
  void select(std::string_view name) {
    const auto& entries = navigator().entries();
    const auto row = std::ranges::find(entries, name, &fs::FsEntry::name);
    ASSERT_NE(row, entries.end()) << name;
    navigator().select(static_cast<std::size_t>(row - entries.begin()));
  }
  // Gives an empty string when nothing is selected, so a comparison with an expected name fails
  // instead of reading through a null pointer.
  std::string selected_name() {
    const fs::FsEntry* entry = navigator().selected_entry();
    return entry == nullptr ? "" : entry->name;
  }

  // The key on `on`, which also becomes the current route first.
  Kind press(const KeyEvent& key, const Route& on) {
    // The route is replaced and not navigated to, so the press itself adds no step to go back to.
    // A test can then tell from can_go_back whether the handler navigated or replaced.
    state().location.replace(on);
    // Passing the fixture's own file system lets a test make a chosen operation fail before it
    // sends the key.
    return app::handlers::browser::browser(key, state(), on, files).kind();
  }
  Kind press(const KeyEvent& key) { return press(key, Route::Pads{0, PadView::Browser}); }

  // Reads the file from disk and not the store in memory, so it proves that a star was saved. It
  // is empty when the file was never written.
  std::optional<std::string> stars_file() { return test_support::read_file(state().services.stars.file_path()); }

  test_support::FaultyFileSystem files;

 private:
  stdfs::path kit_;
};

// The rows have indexes 0 to 25. A page is ten rows and each move is clamped: PageDown from 3
// gives 13, from 20 it would give 30 and stops at 25; PageUp from 15 gives 5, from 4 it would give
// -6 and stops at 0.
TEST_F(AppHandlersBrowser, UpDownAndPagesMoveTheSelectionWithinTheList) {
  std::vector<std::string> names;
  for (int i = 0; i < 25; ++i) names.push_back(fmt::format("s{:02}.wav", i));
  for (const std::string& name : names) test_support::write_file(kit() / name, "RIFF");
  ASSERT_TRUE(navigator().navigate_to_path(kit()));
  ASSERT_EQ(navigator().entries().size(), 26u);  // ".." and 25 files

  struct Case {
    KeyCodeKind key;
    std::size_t from;
    std::size_t to;
  };
  const std::vector<Case> cases{
      {KeyCodeKind::Down, 1, 2},      {KeyCodeKind::Down, 25, 25},     {KeyCodeKind::Up, 1, 0},
      {KeyCodeKind::Up, 0, 0},        {KeyCodeKind::PageDown, 3, 13},  {KeyCodeKind::PageDown, 20, 25},
      {KeyCodeKind::PageUp, 15, 5},   {KeyCodeKind::PageUp, 4, 0},
  };
  for (const Case& c : cases) {
    navigator().select(c.from);
    EXPECT_EQ(press(code(c.key)), Kind::Consumed);
    EXPECT_EQ(navigator().selected(), c.to) << term::to_string(KeyCode::of(c.key)) << " from " << c.from;
    // The selection step ran: the highlighted entry is the selection.
    EXPECT_EQ(ui().selected_path, navigator().selected_entry()->path);
  }
}

TEST_F(AppHandlersBrowser, AMoveAuditionsTheNewFileWhenAutoplayIsOn) {
  make_kit({"a.wav", "b.wav"});
  ui().autoplay = true;
  (void)analytics.take();
  // make_kit left the selection on a.wav, the first row after "..", so one Down reaches b.wav.
  press(code(KeyCodeKind::Down));
  EXPECT_EQ(ui().selected_path, kit() / "b.wav");
  EXPECT_THAT(analytics.track_names(), testing::Contains("file_previewed"));
  // Nothing has decoded b.wav yet, so the audition begins with a decode and the status says so
  // instead of "playing".
  EXPECT_EQ(ui().status, "decoding…");
}

TEST_F(AppHandlersBrowser, EnterAndRightOpenAFolderOnItsFirstRowAndQueueItsFiles) {
  // Each key gets a folder of its own that has not been opened before, so the count of queued
  // files can't depend on what the other key's round already queued.
  make_kit({"enter/", "enter/kick.wav", "enter/snare.wav", "right/", "right/kick.wav", "right/snare.wav", "one.wav"});
  for (KeyCodeKind key : {KeyCodeKind::Enter, KeyCodeKind::Right}) {
    const std::string folder = key == KeyCodeKind::Enter ? "enter" : "right";
    SCOPED_TRACE(folder);
    // Going straight to a path must also leave the history empty: the second round expects exactly
    // one entry again after its key, not two.
    ASSERT_TRUE(navigator().navigate_to_path(kit()));
    select(folder);
    // Cleared so that the "analyzing 2" checked below comes from this key and not from the round
    // before.
    ui().status.clear();
    EXPECT_EQ(press(code(key)), Kind::Consumed);
    EXPECT_EQ(navigator().current_dir(), kit() / folder);
    EXPECT_EQ(selected_name(), "kick.wav");
    ASSERT_EQ(navigator().history().size(), 1u);
    EXPECT_EQ(navigator().history()[0].folder, kit());
    EXPECT_EQ(ui().selected_path, kit() / folder / "kick.wav");
    // Two stands for kick.wav and snare.wav; the ".." row is not counted.
    EXPECT_EQ(ui().status, "analyzing 2");
    EXPECT_EQ(route(), (Route::Pads{0, PadView::Browser}));
  }
}

TEST_F(AppHandlersBrowser, AFolderRemovedAfterItWasListedLeavesTheBrowserAsItWas) {
  make_kit({"gone/", "kick.wav"});
  select("gone");
  // Copies, not references, since a failed open that changed the navigator's own list would
  // otherwise be compared with itself.
  const std::vector<fs::FsEntry> rows = navigator().entries();
  const std::size_t row = navigator().selected();
  // The listing is not refreshed, so the row is still there to be chosen although its folder is
  // gone.
  stdfs::remove_all(kit() / "gone");

  // The sink has to exist before the key is sent, or the error line would be logged before
  // anything records it.
  const logging::CaptureSink log;
  EXPECT_EQ(press(code(KeyCodeKind::Enter)), Kind::Consumed);
  EXPECT_EQ(navigator().current_dir(), kit());
  EXPECT_EQ(navigator().entries(), rows);
  EXPECT_EQ(navigator().selected(), row);
  // A failed open must not leave a history entry, or the next Backspace would return to the kit
  // itself instead of its parent.
  EXPECT_TRUE(navigator().history().empty());
  ASSERT_TRUE(ui().notification);
  EXPECT_THAT(ui().notification->text, testing::StartsWith("Cannot open folder: "));
  EXPECT_EQ(ui().notification->duration, app::NotificationDuration::of_seconds(4));
  EXPECT_TRUE(log.has_containing(logging::Level::Error, "Failed to enter directory '"));

  // Backspace still goes to the kit's parent.
  EXPECT_EQ(press(code(KeyCodeKind::Backspace)), Kind::Consumed);
  EXPECT_EQ(navigator().current_dir(), fixture.browser_folder());
  // The history is empty here, yet the selection still lands on the row of the folder just left.
  EXPECT_EQ(selected_name(), "kit");
}

TEST_F(AppHandlersBrowser, BackspaceLeftAndTheParentRowGoUp) {
  for (const KeyEvent& key : {code(KeyCodeKind::Backspace), code(KeyCodeKind::Left)}) {
    make_kit({"drums/", "drums/kick.wav", "other/"});
    select("drums");
    press(code(KeyCodeKind::Enter));
    ASSERT_EQ(navigator().current_dir(), kit() / "drums");
    // The player keeps a running count of stops. It is read after the folder was opened, so only a
    // stop caused by the key under test can raise it.
    const int stops_before = player().stops;
    EXPECT_EQ(press(key), Kind::Consumed);
    EXPECT_EQ(navigator().current_dir(), kit());
    EXPECT_EQ(selected_name(), "drums") << "back on the row it was entered from";
    EXPECT_GT(player().stops, stops_before) << "the preview stops";
  }
  make_kit({"drums/"});
  // Enter on the ".." row goes to the parent, although every other folder row is opened downwards.
  select("..");
  EXPECT_EQ(press(code(KeyCodeKind::Enter)), Kind::Consumed);
  EXPECT_EQ(navigator().current_dir(), fixture.browser_folder());
}

TEST_F(AppHandlersBrowser, GoingUpToAFolderThatIsGoneReports) {
  make_kit({"drums/", "drums/kick.wav"});
  select("drums");
  press(code(KeyCodeKind::Enter));
  // A copy taken before the failure, because the check needs the folder that was shown then,
  // whatever the navigator holds afterwards.
  const stdfs::path shown = navigator().current_dir();
  stdfs::remove_all(kit());  // the folder to go back to, and the one shown

  (void)analytics.take();
  EXPECT_EQ(press(code(KeyCodeKind::Backspace)), Kind::Consumed);
  EXPECT_EQ(navigator().current_dir(), shown);
  ASSERT_TRUE(ui().notification);
  EXPECT_THAT(ui().notification->text, testing::StartsWith("Cannot go to parent folder: "));
  const std::vector<analytics::service::Exception> errors = analytics.take_exceptions();
  // The recorder was emptied just before the key, so exactly one exception means that this one
  // failure was reported once.
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].exception_type, "FileBrowserError");
  EXPECT_EQ(errors[0].properties.at("operation"), "browser");
}

// Which route a key leads to from each of the six routes.
TEST_F(AppHandlersBrowser, RoutesOfEnterLeftAndEsc) {
  // The three selections differ from each other (4, 2 and 7) and match the indexes in the routes
  // below, so a target route built from the wrong selection shows up as a wrong number.
  state().services.mixer.selected_channel = 4;
  ui().selected_loop = 2;
  ui().selected_scene = 7;
  struct Case {
    std::string_view name;
    Route from;
    KeyEvent key;
    Route to;
  };
  // Enter in the details of a pad or a scene stays where it is. The same key in the details of a
  // loop opens the sequence editor and is checked with the keys of the other layers.
  const std::vector<Case> cases{
      {"pads browser Enter", Route::Pads{4, PadView::Browser}, code(KeyCodeKind::Enter), Route::Pads{4, PadView::Details}},
      {"loops browser Right", Route::Loops{2, SlotView::Browser}, code(KeyCodeKind::Right), Route::Loops{2, SlotView::Details}},
      {"scenes browser Enter", Route::Scenes{7, SlotView::Browser}, code(KeyCodeKind::Enter), Route::Scenes{7, SlotView::Details}},
      {"pads details Enter", Route::Pads{4, PadView::Details}, code(KeyCodeKind::Enter), Route::Pads{4, PadView::Details}},
      {"scenes details Enter", Route::Scenes{7, SlotView::Details}, code(KeyCodeKind::Enter), Route::Scenes{7, SlotView::Details}},
      {"pads details Left", Route::Pads{4, PadView::Details}, code(KeyCodeKind::Left), Route::Pads{4, PadView::Browser}},
      {"loops details Left", Route::Loops{2, SlotView::Details}, code(KeyCodeKind::Left), Route::Loops{2, SlotView::Browser}},
      {"scenes details Left", Route::Scenes{7, SlotView::Details}, code(KeyCodeKind::Left), Route::Scenes{7, SlotView::Browser}},
      {"pads browser Esc", Route::Pads{4, PadView::Browser}, code(KeyCodeKind::Esc), Route::Pads{4, PadView::Root}},
      {"loops details Esc", Route::Loops{2, SlotView::Details}, code(KeyCodeKind::Esc), Route::Loops{2, SlotView::Root}},
      {"scenes browser Esc", Route::Scenes{7, SlotView::Browser}, code(KeyCodeKind::Esc), Route::Scenes{7, SlotView::Root}},
  };
  make_kit({"kick.wav"});
  for (const Case& c : cases) {
    // Selected again for each case, because Enter and Right lead to the details only from a file;
    // on a folder they would open it.
    select("kick.wav");
    EXPECT_EQ(press(c.key, c.from), Kind::Consumed) << c.name;
    EXPECT_EQ(route(), c.to) << c.name;
    EXPECT_FALSE(state().location.can_go_back()) << c.name << ": replaced, not navigated";
  }
  // The details pane asked for the file's preview decode.
  ASSERT_TRUE(rig.script.wait_started(1));
  // A preview asks for the Fast decode, while putting a file on a pad asks for the Full one, as
  // the digit test checks.
  EXPECT_THAT(rig.script.modes(kit() / "kick.wav"), testing::Contains(playback::DecodeMode::Fast));
}

TEST_F(AppHandlersBrowser, EnterOnAFileForAPendingPadAssignsItAndLandsOnThatPad) {
  make_kit({"kick.wav"});
  select("kick.wav");
  // The pending channel counts from 0 and the status text from 1, so channel 3 is reported as
  // "Assigned to channel 4".
  ui().remote_load_channel = 3;
  const int stops_before = player().stops;
  // Sent from the loops browser on purpose: the key must end on pad 3 because of the pending
  // channel, not because of the route it came from.
  EXPECT_EQ(press(code(KeyCodeKind::Enter), Route::Loops{0, SlotView::Browser}), Kind::Consumed);
  EXPECT_EQ(state().services.drum_pads.pad(3).path, kit() / "kick.wav");
  EXPECT_EQ(state().services.drum_pads.pad(3).name, "kick.wav");
  EXPECT_FALSE(ui().remote_load_channel);
  EXPECT_EQ(ui().status, "Assigned to channel 4");
  EXPECT_EQ(route(), (Route::Pads{3, PadView::Root}));
  EXPECT_GT(player().stops, stops_before);
}

TEST_F(AppHandlersBrowser, EnterForTheChannelEditorReturnsToTheChannel) {
  make_kit({"kick.wav"});
  select("kick.wav");
  ui().remote_load_channel = 6;
  // With a return channel set as well, the assignment leads back to the channel editor instead of
  // the pad's root view.
  ui().channel_return = 6;
  press(code(KeyCodeKind::Enter));
  EXPECT_EQ(route(), (Route::Channel{6, false}));
  ASSERT_TRUE(ui().channel_detail);
  EXPECT_EQ(ui().channel_detail->channel, 6u);
  // The return is used up by one assignment; if it stayed set, a later load for another pad would
  // jump to this channel too.
  EXPECT_FALSE(ui().channel_return);
}

TEST_F(AppHandlersBrowser, EscClearsThePendingPadAndReturnsToTheChannelOnce) {
  make_kit({"kick.wav"});
  // Pending pad 2 and return channel 5 differ, so the route to channel 5 below proves which of the
  // two the way back is taken from.
  ui().remote_load_channel = 2;
  ui().channel_return = 5;
  // Replacing leaves no step to go back to, so can_go_back being true afterwards can only come
  // from the handler navigating to the channel.
  state().location.replace(Route::Pads{0, PadView::Browser});
  const int stops_before = player().stops;
  EXPECT_EQ(app::handlers::browser::browser(code(KeyCodeKind::Esc), state(), route(), files).kind(), Kind::Consumed);
  EXPECT_FALSE(ui().remote_load_channel);
  EXPECT_FALSE(ui().channel_return);
  EXPECT_EQ(route(), (Route::Channel{5, false}));
  ASSERT_TRUE(state().location.can_go_back()) << "navigated";
  ASSERT_TRUE(ui().channel_detail);
  EXPECT_EQ(ui().channel_detail->channel, 5u);
  EXPECT_GT(player().stops, stops_before);
}

TEST_F(AppHandlersBrowser, DigitsPutTheSelectedFileOnAPad) {
  make_kit({"drums/", "kick.wav"});
  select("kick.wav");
  EXPECT_EQ(press(chr('0')), Kind::Consumed);
  EXPECT_EQ(ui().status, "Assigned to pad 0");
  // The digits follow the keyboard row: '1' is pad index 0 and '0' comes last as index 9, while
  // the status names the digit that was typed.
  EXPECT_EQ(state().services.drum_pads.pad(9).path, kit() / "kick.wav");
  ASSERT_TRUE(rig.script.wait_started(1));
  EXPECT_THAT(rig.script.modes(kit() / "kick.wav"), testing::Contains(playback::DecodeMode::Full));
  EXPECT_EQ(route(), (Route::Pads{0, PadView::Browser})) << "a digit stays in the browser";

  press(chr('1'));
  EXPECT_EQ(state().services.drum_pads.pad(0).path, kit() / "kick.wav");

  select("drums");
  // A full copy of the pads, so the comparison after the key catches a change to any of them and
  // not just to the one the digit names.
  const drum_pads::DrumPads before = state().services.drum_pads;
  ui().status = "unchanged";
  // Consumed although it does nothing, so a digit typed on a folder does not fall through to
  // another layer.
  EXPECT_EQ(press(chr('3')), Kind::Consumed);
  EXPECT_EQ(state().services.drum_pads, before);
  EXPECT_EQ(ui().status, "unchanged");

  // Only a plain digit assigns. With Shift the key is left to other layers, apart from Shift and
  // 8, which is the star key.
  EXPECT_EQ(press(chr('3', KeyModifiers::Shift)), Kind::NotConsumed);
}

// Arming changes what a digit means: '3' now hits pad index 2 instead of assigning the selected
// file. A folder is selected to show that the hit doesn't need a file, and the pad must keep its
// own sample.
TEST_F(AppHandlersBrowser, WhileALoopIsArmedADigitPlaysThePad) {
  make_kit({"drums/"});
  select("drums");
  assign(2, kit() / "snare.wav");
  ASSERT_TRUE(manager().arm(0));
  EXPECT_EQ(press(chr('3')), Kind::Consumed);
  EXPECT_TRUE(slot_state(0).is<loops::LoopState::Recording>()) << "the hit starts the armed recording";
  EXPECT_EQ(state().services.drum_pads.pad(2).path, kit() / "snare.wav");
  EXPECT_TRUE(state().services.drum_pads.pad(2).last_trigger) << "pad 2 was hit";
}

TEST_F(AppHandlersBrowser, StarKeysToggleAndSaveTheStars) {
  make_kit({"drums/", "kick.wav"});
  select("kick.wav");
  const std::string kick = (kit() / "kick.wav").string();
  (void)analytics.take();

  EXPECT_EQ(press(chr('*')), Kind::Consumed);
  EXPECT_EQ(ui().status, "Starred");
  EXPECT_THAT(stars_file().value_or(""), testing::HasSubstr(kick));
  // The same toggle through the other form of the key: the file was starred a moment ago, so this
  // press removes the star and the path leaves the saved file.
  EXPECT_EQ(press(chr('8', KeyModifiers::Shift)), Kind::Consumed);
  EXPECT_EQ(ui().status, "Removed star");
  EXPECT_THAT(stars_file().value_or(""), testing::Not(testing::HasSubstr(kick)));

  const std::vector<analytics::event::AnalyticsEvent> events = analytics.take_tracks();
  // One event for each press, in order; taking them also empties the recorder, so the folder's
  // star below is again at index 0.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].name(), "file_starred");
  EXPECT_EQ(events[1].name(), "file_unstarred");
  EXPECT_EQ(events[1].properties().at("file_extension"), "wav");

  select("drums");
  press(chr('*', KeyModifiers::Shift));  // '*' as it arrives with the key's Shift
  EXPECT_TRUE(state().services.stars.is_starred(kit() / "drums")) << "a folder is starred too";
  EXPECT_EQ(analytics.take_tracks().at(0).properties().at("file_extension"), "unknown");
}

TEST_F(AppHandlersBrowser, AStarThatCannotBeSavedIsKeptAndReported) {
  make_kit({"kick.wav"});
  select("kick.wav");
  // Only creating a file fails. The toggle in memory comes through unharmed, and the test then
  // checks that it is not rolled back when the save fails.
  files.fail(test_support::FaultyFileSystem::Op::CreateFile, std::make_error_code(std::errc::read_only_file_system));
  (void)analytics.take();
  const logging::CaptureSink log;
  EXPECT_EQ(press(chr('*')), Kind::Consumed);
  EXPECT_TRUE(state().services.stars.is_starred(kit() / "kick.wav"));
  EXPECT_THAT(ui().status, testing::StartsWith("Failed to save star: "));
  ASSERT_TRUE(ui().notification);
  EXPECT_THAT(ui().notification->text, testing::StartsWith("Could not save star: "));
  EXPECT_EQ(ui().notification->duration, app::NotificationDuration::of_seconds(4));
  EXPECT_TRUE(log.has_containing(logging::Level::Error, "Failed to save star state: "));
  const std::vector<analytics::service::Exception> errors = analytics.take_exceptions();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].exception_type, "StarSaveError");
  // The failed save leaves no stars file at all, not even an empty one.
  EXPECT_FALSE(stars_file());
}

TEST_F(AppHandlersBrowser, LFlipsTheLoopModeOfAFileOnly) {
  make_kit({"drums/", "loop.wav"});
  select("loop.wav");
  EXPECT_EQ(press(chr('l')), Kind::Consumed);
  EXPECT_EQ(ui().status, "loop: on");
  EXPECT_EQ(state().services.sample_types.get_loop_mode(kit() / "loop.wav"), true);
  press(chr('l'));
  EXPECT_EQ(ui().status, "loop: off");
  select("drums");
  EXPECT_EQ(press(chr('l')), Kind::Consumed);
  // This is the text left by the previous press. Had the folder been toggled it would read "loop:
  // on", and the check of the stored types confirms that no entry was made for it.
  EXPECT_EQ(ui().status, "loop: off");
  EXPECT_FALSE(state().services.sample_types.find(kit() / "drums"));
}

TEST_F(AppHandlersBrowser, KeysLeftToOtherLayers) {
  make_kit({"kick.wav"});
  select("kick.wav");
  // Near misses are in the list on purpose: 'L' is not 'l', and 5 with Shift is neither a digit
  // nor a star.
  const std::vector<KeyEvent> keys{
      chr('x'), chr('L'), chr('5', KeyModifiers::Shift),
      code(KeyCodeKind::Home), code(KeyCodeKind::End), code(KeyCodeKind::Tab), code(KeyCodeKind::BackTab),
      code(KeyCodeKind::Delete), code(KeyCodeKind::Insert), {KeyCode::function(2)}, code(KeyCodeKind::Null),
  };
  for (const KeyEvent& key : keys) {
    EXPECT_EQ(press(key), Kind::NotConsumed) << term::describe(key);
    // press sets this route anew for each key, so a failure here belongs to the key just sent.
    EXPECT_EQ(route(), (Route::Pads{0, PadView::Browser}));
  }
  // The loops details view's Enter opens the sequence editor of the selected
  // slot, even an empty one.
  ui().selected_loop = 1;
  // A key that the browser routes share can still mean something else in one view, so this case
  // stands apart from the other details routes, where Enter changes nothing.
  EXPECT_EQ(press(code(KeyCodeKind::Enter), Route::Loops{1, SlotView::Details}), Kind::Consumed);
  EXPECT_EQ(route(), (Route::Loops{1, SlotView::Editor}));
  EXPECT_TRUE(ui().sequence_editor.open);
  // Not a browser route at all.
  EXPECT_EQ(press(code(KeyCodeKind::Down), Route::Pads{0, PadView::Root}), Kind::NotConsumed);
}

TEST_F(AppHandlersBrowser, TheDispatchSendsTheSixRoutesHere) {
  make_kit({"a.wav", "b.wav"});
  const std::vector<Route> routes{Route::Pads{0, PadView::Browser},    Route::Pads{0, PadView::Details},
                                  Route::Loops{0, SlotView::Browser},  Route::Loops{0, SlotView::Details},
                                  Route::Scenes{0, SlotView::Browser}, Route::Scenes{0, SlotView::Details}};
  for (const Route& on : routes) {
    select("a.wav");
    // Goes through the dispatcher instead of press, so it fails if one of the six routes is not
    // wired to this handler, which the direct calls elsewhere can't notice.
    EXPECT_EQ(app::handlers::dispatch_route(state(), on, code(KeyCodeKind::Down)).kind(), Kind::Consumed) << on.path();
    EXPECT_EQ(selected_name(), "b.wav") << on.path();
  }
}

// Space: an armed slot records, a cued one starts the transport, else the
// selected file plays or stops.
TEST_F(AppHandlersBrowser, SpaceStartsAnArmedRecording) {
  make_kit({"kick.wav"});
  // Slots count from 0 and the status from 1, so slot 4 is reported as loop 5.
  ASSERT_TRUE(manager().arm(4));
  EXPECT_EQ(press(chr(' ')), Kind::Consumed);
  EXPECT_TRUE(slot_state(4).is<loops::LoopState::Recording>());
  EXPECT_EQ(status(), "loop 5: recording");
  ASSERT_TRUE(ui().notification);
  EXPECT_EQ(ui().notification->text, "ENTER to save, ESC to clear");
  EXPECT_EQ(ui().notification->duration, app::NotificationDuration::of_seconds(2));
  EXPECT_TRUE(player().previews.empty()) << "no preview instead";
}

TEST_F(AppHandlersBrowser, SpaceOnAnArmedOverdubKeepsTheLoopSounding) {
  // The slot already holds a loop, so arming it prepares an overdub and Space must lead to
  // OverdubRecording, not to a first Recording.
  stopped(1, 44'100);
  ASSERT_TRUE(manager().arm(1));
  (void)sent();
  EXPECT_EQ(press(chr(' ')), Kind::Consumed);
  EXPECT_TRUE(slot_state(1).is<loops::LoopState::OverdubRecording>());
  // The commands from the set-up were taken before the key, so this Register was sent by Space:
  // the existing loop has to be heard while the overdub is recorded.
  EXPECT_THAT(sent(), testing::Contains(testing::StartsWith("Register slot=1")));
  EXPECT_EQ(status(), "loop 2: recording");
}

TEST_F(AppHandlersBrowser, SpaceWithACuedLoopStartsTheTransport) {
  cued(3, 44'100);
  EXPECT_EQ(press(chr(' ')), Kind::Consumed);
  EXPECT_TRUE(slot_state(3).is<loops::LoopState::Playing>());
}

TEST_F(AppHandlersBrowser, SpaceAuditionsTheSelectedFileAndStopsItAgain) {
  make_kit({"drums/", "kick.wav"});
  select("kick.wav");
  // With the audio already decoded, Space plays at once and the status is "playing", not
  // "decoding…". The numbers agree with each other: 441 samples at 44,100 a second last 10 ms.
  state().services.playback->insert_decoded(kit() / "kick.wav", [&] {
    audio::decode::DecodedAudio audio;
    audio.path = kit() / "kick.wav";
    audio.sample_rate = 44'100;
    audio.channels = 1;
    audio.samples = std::make_shared<std::vector<float>>(441, 0.5f);
    audio.duration = std::chrono::milliseconds(10);
    return audio;
  }());
  (void)analytics.take();
  press(chr(' '));
  EXPECT_EQ(status(), "playing");
  EXPECT_THAT(player().previews, testing::ElementsAre(kit() / "kick.wav"));
  // Moving onto a file with autoplay on records file_previewed; playing it with Space must not, or
  // the two would be counted alike.
  EXPECT_TRUE(analytics.track_names().empty()) << "Space plays it, it is no preview";
  press(chr(' '));
  EXPECT_EQ(status(), "stopped");
  EXPECT_FALSE(player().preview_playing);

  // The preview has already been stopped, so an unchanged status means that Space neither started
  // nor stopped anything for the folder.
  select("drums");
  const std::string status_before = status();
  press(chr(' '));
  EXPECT_EQ(status(), status_before) << "nothing for a folder";
}

}  // namespace
