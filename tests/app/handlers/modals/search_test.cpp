// The search dialog: opening it with Ctrl+F, its keys, the preview of the
// selected result, opening a result in the browser and closing it.

#include "app/handlers/modals/search.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/handlers/modals/search_fixture.hpp"
#include "app/modals/search.hpp"
#include "logging/capture.hpp"
#include "ui/footer.hpp"

namespace {

namespace stdfs = std::filesystem;
using search_test::SearchAppTest;
using term::KeyCodeKind;

// Runs the search dialog from key presses to their effects: a key changes the query or the
// selection, and the tests then read the ranked results, the status, the route and what the player
// was asked to preview. The dialog's state sits in an optional that opening fills, so the dialog
// must be open before the helpers or a test dereference it. Expected lists and counts rest on one
// folder tree of seven entries, three of them audio files, and a change to that tree changes them
// too. Decoding runs in the background, so tests wait for idle before they compare finished
// previews.
class SearchDialog : public SearchAppTest {
 protected:
  // Reads by ranked position, so a comparison with the returned list checks the order as well as
  // which entries matched.
  std::vector<std::string> result_displays() {
    std::vector<std::string> out;
    const search::SearchState& search = *state().ui.search;
    for (std::size_t i = 0; i < search.results().size(); ++i) out.emplace_back(search.result(i).display());
    return out;
  }
  // Needs a selected result, because the pointer is dereferenced unchecked; after a query without
  // matches this must not be called.
  std::string selected_display() { return std::string(state().ui.search->selected_result()->display()); }
};

TEST_F(SearchDialog, CtrlFOpensTheSearchOfTheBrowserFolder) {
  EXPECT_TRUE(press(ctrl_f()).is_consumed());
  EXPECT_EQ(state().location.current().path(), "/search");
  ASSERT_TRUE(state().ui.search);
  // An empty query lists everything, each folder directly followed by its contents. This is not
  // plain string order: a space sorts before a slash, which would put "Drums 2" ahead of
  // "Drums/Kick.wav".
  EXPECT_EQ(result_displays(), (std::vector<std::string>{"Drums", "Drums/Kick.wav", "Drums/Kicks",
                                                         "Drums/Kicks/Kick 01.wav", "Drums 2", "Loops",
                                                         "Loops/kick loop.wav"}));
  EXPECT_EQ(state().ui.status, "search: 7 entries");
  const auto events = analytics_.take_tracks();
  ASSERT_EQ(events.size(), 1U);
  EXPECT_EQ(events[0].name(), "search_opened");
  EXPECT_EQ(events[0].properties().at("entry_count"), 7);
  // The first result is a folder: nothing plays.
  EXPECT_FALSE(playback().pending_preview_path());
  EXPECT_TRUE(player_->previews.empty());
}

TEST_F(SearchDialog, AFirstAudioResultPlaysAsAPreviewWhateverTheAutoplay) {
  // The only entry under Loops is an audio file, so opening the dialog selects a file at once
  // instead of a folder.
  build(root_ / "Loops");
  ASSERT_FALSE(state().ui.autoplay);
  press(ctrl_f());
  const stdfs::path file = root_ / "Loops" / "kick loop.wav";
  EXPECT_EQ(state().ui.selected_path, file);
  EXPECT_EQ(state().ui.status, "decoding…");
  ASSERT_TRUE(playback().pending_preview_path());
  // The path is pending only until the decode ends, so it is checked before the wait; the player
  // receives the file afterwards.
  EXPECT_EQ(*playback().pending_preview_path(), file);
  wait_until_idle();
  EXPECT_EQ(player_->previews, (std::vector<stdfs::path>{file}));
  // Auditions decode in the fast mode.
  EXPECT_EQ(script_.modes(file), (std::vector<playback::DecodeMode>{playback::DecodeMode::Fast}));
}

TEST_F(SearchDialog, TypingRanksAgainAndPreviewsTheBest) {
  press(ctrl_f());
  // Four entries contain "kick" in either case; "!loop" drops "Loops/kick loop.wav" and leaves
  // three.
  type("kick !loop");
  EXPECT_EQ(state().ui.search->query, "kick !loop");
  EXPECT_EQ(result_displays(),
            (std::vector<std::string>{"Drums/Kick.wav", "Drums/Kicks", "Drums/Kicks/Kick 01.wav"}));
  EXPECT_EQ(state().ui.selected_path, root_ / "Drums" / "Kick.wav");
  // Autoplay is off: the details decode, nothing plays.
  EXPECT_FALSE(playback().pending_preview_path());
  // The background decode may already have finished by now, so a running decode and a finished one
  // both count.
  EXPECT_TRUE(playback().is_decode_in_flight(root_ / "Drums" / "Kick.wav") ||
              playback().get_decoded(root_ / "Drums" / "Kick.wav") != nullptr);
}

TEST_F(SearchDialog, WithAutoplayTheSelectionPlaysOnEveryMove) {
  state().ui.autoplay = true;
  press(ctrl_f());
  type("kick");
  press(code(KeyCodeKind::Down));
  EXPECT_EQ(selected_display(), "Drums/Kicks");
  press(code(KeyCodeKind::Down));
  EXPECT_EQ(selected_display(), "Drums/Kicks/Kick 01.wav");
  wait_until_idle();
  ASSERT_FALSE(player_->previews.empty());
  // Only the last preview is compared, so the test does not depend on how many of the earlier
  // selections reached the player.
  EXPECT_EQ(player_->previews.back(), root_ / "Drums" / "Kicks" / "Kick 01.wav");
}

TEST_F(SearchDialog, AFolderResultClearsTheDetails) {
  press(ctrl_f());
  // Planted by hand so that there is something to clear; otherwise the last check would hold even
  // if a folder result left the details alone.
  state().ui.selected_audio = playback_test::synthetic_audio(root_ / "x.wav");
  press(code(KeyCodeKind::Down));
  press(code(KeyCodeKind::Up));
  EXPECT_EQ(selected_display(), "Drums");
  EXPECT_EQ(state().ui.selected_path, root_ / "Drums");
  EXPECT_FALSE(state().ui.selected_audio);
}

TEST_F(SearchDialog, UpAndDownStopAtTheEnds) {
  press(ctrl_f());
  press(code(KeyCodeKind::Up));
  EXPECT_EQ(state().ui.search->selected(), 0U);
  // Six presses lead from index 0 to 6, the last of seven results; the other four must neither
  // move past it nor wrap to the top.
  for (int i = 0; i < 10; ++i) press(code(KeyCodeKind::Down));
  EXPECT_EQ(state().ui.search->selected(), 6U);
}

TEST_F(SearchDialog, KeysThatEditTheQuery) {
  press(ctrl_f());
  // '?' is typed: the help key stays away while the dialog is open.
  press(chr(U'?'));
  EXPECT_EQ(state().ui.search->query, "?");
  EXPECT_FALSE(state().ui.help_open);
  // Upper case and Shift+A reach the dialog, not flatten mode.
  press(chr(U'A', term::KeyModifiers::Shift));
  EXPECT_EQ(state().ui.search->query, "?A");
  EXPECT_FALSE(state().ui.flatten);
  // Control with a character does nothing.
  press(chr(U'x', term::KeyModifiers::Control));
  EXPECT_EQ(state().ui.search->query, "?A");
  // Backspace removes a whole character, not a byte.
  press(chr(U'é'));
  EXPECT_EQ(state().ui.search->query, "?Aé");
  press(code(KeyCodeKind::Backspace));
  EXPECT_EQ(state().ui.search->query, "?A");
  press(code(KeyCodeKind::Backspace));
  press(code(KeyCodeKind::Backspace));
  // Two presses empty "?A"; this third one runs on an empty query and must leave it empty.
  press(code(KeyCodeKind::Backspace));
  EXPECT_EQ(state().ui.search->query, "");
  // The emptied query matches everything again, as it did on opening.
  EXPECT_EQ(state().ui.search->results().size(), 7U);
  // Every key is consumed.
  EXPECT_TRUE(press(code(KeyCodeKind::Home)).is_consumed());
  EXPECT_TRUE(press(code(KeyCodeKind::Tab)).is_consumed());
  EXPECT_EQ(state().location.current().path(), "/search");
}

TEST_F(SearchDialog, NoMatchClearsTheDetailsAndPlaysNothing) {
  // With autoplay on, the missing preview at the end can only come from the missing result.
  state().ui.autoplay = true;
  press(ctrl_f());
  state().ui.selected_audio = playback_test::synthetic_audio(root_ / "x.wav");
  type("zzz");
  EXPECT_TRUE(state().ui.search->results().empty());
  EXPECT_FALSE(state().ui.selected_audio);
  press(code(KeyCodeKind::Enter));
  // Enter without a selected result has nowhere to go, so the dialog stays open.
  EXPECT_TRUE(state().ui.search);
  EXPECT_FALSE(playback().pending_preview_path());
}

TEST_F(SearchDialog, EscClosesAndStopsThePreview) {
  press(ctrl_f());
  const int stops_before = player_->stops;
  press(code(KeyCodeKind::Esc));
  EXPECT_FALSE(state().ui.search);
  EXPECT_EQ(state().ui.status, "");
  // Counted against the value before Esc, so stops made while opening do not matter: closing adds
  // exactly one.
  EXPECT_EQ(player_->stops, stops_before + 1);
  EXPECT_EQ(state().location.current().path(), "/pads/0");
}

TEST_F(SearchDialog, EscOverFlattenModeShowsItsStatusAgain) {
  press(chr(U'A', term::KeyModifiers::Shift));
  ASSERT_EQ(state().location.current().path(), "/flatten");
  press(ctrl_f());
  press(code(KeyCodeKind::Esc));
  // Three is the number of audio files in the tree. Over the pads the status becomes empty on Esc,
  // but here the mode underneath has a status of its own.
  EXPECT_EQ(state().ui.status, "flatten: 3 files");
  EXPECT_EQ(state().location.current().path(), "/flatten");
}

TEST_F(SearchDialog, EnterShowsTheResultInTheBrowser) {
  // Starting from flatten mode shows that Enter also leaves that mode, which Esc does not.
  press(chr(U'A', term::KeyModifiers::Shift));
  press(ctrl_f());
  type("kick !loop");
  const int stops_before = player_->stops;
  EXPECT_TRUE(press(code(KeyCodeKind::Enter)).is_consumed());

  EXPECT_FALSE(state().ui.search);
  EXPECT_FALSE(state().ui.flatten);
  EXPECT_EQ(player_->stops, stops_before + 1);
  const fs::FsNavigator& browser = state().services.navigator;
  // For a file the browser goes to the parent folder and puts its cursor on the file.
  EXPECT_EQ(browser.current_dir(), root_ / "Drums");
  ASSERT_NE(browser.selected_entry(), nullptr);
  EXPECT_EQ(browser.selected_entry()->path, root_ / "Drums" / "Kick.wav");
  EXPECT_EQ(state().ui.selected_path, root_ / "Drums" / "Kick.wav");
  EXPECT_EQ(state().location.current().path(), "/pads/0/browser");
  // The dialog's route was replaced: one back returns to what was under it.
  state().location.back();
  EXPECT_EQ(state().location.current().path(), "/flatten");
}

TEST_F(SearchDialog, EnterOnAFolderShowsThatFolder) {
  press(ctrl_f());
  // The anchors make the pattern fit the whole display, so "Drums 2" and "Drums/Kick.wav" do not
  // match and the folder itself is selected.
  type("^drums$");
  ASSERT_EQ(selected_display(), "Drums");
  press(code(KeyCodeKind::Enter));
  // A folder result is entered, unlike a file, which is selected inside its parent.
  EXPECT_EQ(state().services.navigator.current_dir(), root_ / "Drums");
  EXPECT_EQ(state().location.current().path(), "/pads/0/browser");
}

TEST_F(SearchDialog, AResultWhoseFolderWasRemovedKeepsTheProgramRunning) {
  logging::CaptureSink logs;
  press(ctrl_f());
  type("kick 01");
  ASSERT_EQ(selected_display(), "Drums/Kicks/Kick 01.wav");
  // The results were gathered when the dialog opened, so the selected one outlives its folder and
  // the failure shows up only on Enter.
  stdfs::remove_all(root_ / "Drums");

  const app::handlers::KeyDisposition result = press(code(KeyCodeKind::Enter));
  EXPECT_TRUE(result.is_consumed());
  EXPECT_EQ(state().ui.status, "Could not navigate to file");
  EXPECT_TRUE(logs.has_containing(logging::Level::Warn, "Could not navigate to"));
  // The browser keeps the folder it showed.
  EXPECT_EQ(state().services.navigator.current_dir(), root_);
  EXPECT_FALSE(state().ui.search);
}

TEST_F(SearchDialog, AResultDeletedMeanwhileIsNotFound) {
  press(ctrl_f());
  type("kick.wav");
  ASSERT_EQ(selected_display(), "Drums/Kick.wav");
  // Only the file goes and its folder can still be listed, so this fails on finding the entry and
  // not on entering the folder.
  stdfs::remove(root_ / "Drums" / "Kick.wav");
  press(code(KeyCodeKind::Enter));
  EXPECT_EQ(state().ui.status, "Could not navigate to file");
  // A failed Enter does not replace the route as a successful one does; the next key takes it
  // back.
  EXPECT_EQ(state().location.current().path(), "/search");
  // Without a search the dialog's route only goes back.
  press(chr(U'x'));
  EXPECT_EQ(state().location.current().path(), "/pads/0");
}

TEST_F(SearchDialog, AnEmptyFolderGivesAnEmptySearch) {
  // This folder has no entries, so there is nothing to select or open.
  build(root_ / "Drums 2");
  press(ctrl_f());
  EXPECT_EQ(state().ui.status, "search: 0 entries");
  type("kick");
  press(code(KeyCodeKind::Enter));
  EXPECT_TRUE(state().ui.search);
  EXPECT_EQ(state().location.current().path(), "/search");
}

TEST_F(SearchDialog, AVanishedBrowserFolderGivesAnEmptySearch) {
  // The browser still points at the removed folder, so opening has to cope with a start folder
  // that cannot be read.
  stdfs::remove_all(root_);
  EXPECT_TRUE(press(ctrl_f()).is_consumed());
  EXPECT_EQ(state().ui.status, "search: 0 entries");
  EXPECT_TRUE(state().ui.search->results().empty());
  EXPECT_EQ(state().location.current().path(), "/search");
}

TEST_F(SearchDialog, AnUnlistableSubfolderIsTheFolderAlone) {
  // Called directly to pass the check that decides whether a folder can be listed. Refusing Drums
  // hides its three descendants but keeps the folder's own entry, so seven results become four.
  app::modals::search::open_search(state(), root_,
                                   [&](const stdfs::path& folder) { return folder != root_ / "Drums"; });
  EXPECT_EQ(result_displays(), (std::vector<std::string>{"Drums", "Drums 2", "Loops", "Loops/kick loop.wav"}));
}

TEST_F(SearchDialog, WithoutAnOutputDeviceTheStatusSaysSo) {
  // The first result is audio, so opening tries a preview at once; its error takes the place of
  // the entry count and the dialog stays open.
  build(root_ / "Loops", /*with_player=*/false);
  press(ctrl_f());
  EXPECT_EQ(state().ui.status, "audio: output device unavailable");
  EXPECT_EQ(state().location.current().path(), "/search");
}

TEST_F(SearchDialog, TheFooterShowsTheDialogsKeys) {
  press(ctrl_f());
  const auto hints = ui::footer::pairs_for(ui::footer::footer_inputs(state()));
  ASSERT_EQ(hints.size(), 3U);
  EXPECT_EQ(hints[0].key, "↑/↓");
  EXPECT_EQ(hints[1].label, "go to file");
  EXPECT_EQ(hints[2].key, "ESC");
}

}  // namespace
