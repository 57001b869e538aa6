// The stars dialog: the starred list the source list builds for it, its
// keys (selection, pads, clearing, closing) and opening an entry in the
// browser, also when the entry's folder went away meanwhile.

#include "app/handlers/modals/stars.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "app/handlers/modals/source_selection_fixture.hpp"
#include "app/modals/stars.hpp"
#include "logging/capture.hpp"

namespace {

namespace stdfs = std::filesystem;
using term::KeyCodeKind;
using term::KeyModifiers;

// Builds on the source list's fixture so that the dialog is opened through the real star key, with
// the pending pad, status and route that come with it.
class StarsDialog : public source_selection_test::SourceListTest {
 protected:
  // The dialog for channel 1 over the stars of `paths`, opened from the
  // source list.
  void open_stars(const std::vector<stdfs::path>& paths) {
    // The stars must be in the store before the list opens, or the star key would only move the
    // cursor. The ASSERT lines below end just this helper, so callers wrap it in
    // ASSERT_NO_FATAL_FAILURE to stop as well.
    write_stars(paths);
    open_list(1);
    list_key(chr(U'*'));
    ASSERT_TRUE(state().ui.stars_modal);
    ASSERT_EQ(state().location.current().path(), "/stars");
  }
  // Goes straight to the dialog's handler, while list_key() goes to the source list's.
  app::handlers::KeyDisposition key(const term::KeyEvent& event) {
    return app::handlers::modals::stars(event, state());
  }
  // Reads the dialog without checking for it, so it may only be called while one is open.
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& entry : fixture_->state().ui.stars_modal->entries) out.push_back(entry.name);
    return out;
  }
  // Writes the pad's record directly, without a key, so the status and the unsaved mark stay as
  // they were.
  void load_pad(std::size_t pad, const stdfs::path& path) {
    state().services.drum_pads.pad(pad).path = path;
    state().services.drum_pads.pad(pad).name = path.filename().string();
  }
  stdfs::path kick() const { return samples() / "Drums" / "Kick.wav"; }
  stdfs::path loop() const { return samples() / "Loops" / "kick loop.wav"; }
};

TEST_F(StarsDialog, TheListKeepsStoreOrderAndSkipsWhatCannotBeListed) {
  std::ofstream(samples() / "notes.txt") << "x";
  // Of the five stars, the missing file and the text file are dropped, and the repeated kick is
  // kept twice. Appending "" gives "Drums/", whose last path component is empty, yet the entry
  // must still be named "Drums".
  ASSERT_NO_FATAL_FAILURE(
      open_stars({kick(), home() / "gone.wav", samples() / "Drums" / "", samples() / "notes.txt", kick()}));
  EXPECT_EQ(names(), (std::vector<std::string>{"Kick.wav", "Drums", "Kick.wav"}));
  EXPECT_EQ(state().ui.stars_modal->entries[1].kind, fs::EntryKind::Dir);
  EXPECT_FALSE(state().ui.stars_modal->selected);
  EXPECT_EQ(state().ui.remote_load_channel, std::optional<std::size_t>(1));
  EXPECT_EQ(state().ui.status, "Select star for channel 2");
}

// A name that is not UTF-8 (stars.json cannot hold one, but a star toggled
// in this run can) is shown as "unknown".
TEST_F(StarsDialog, ANameThatIsNotUtf8IsUnknown) {
  // The byte 0xff never occurs in valid UTF-8. The paths go directly to starred_entries(), as the
  // JSON file can't carry such a name. The kind is still worked out as audio.
  const stdfs::path odd = samples() / std::string("bad\xff.wav");
  std::ofstream(odd) << "RIFF";
  const auto entries = app::modals::stars::starred_entries({odd, samples() / "Drums"});
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].name, "unknown");
  EXPECT_EQ(entries[0].kind, fs::EntryKind::Audio);
  EXPECT_EQ(entries[1].name, "Drums");
}

// A file that doesn't parse must load as an empty store instead of stopping start-up with an
// exception.
TEST_F(StarsDialog, ABrokenStarsFileGivesNoStars) {
  const stdfs::path file = *platform::config_dir() / stars::store::kStarsFileName;
  stdfs::create_directories(file.parent_path());
  std::ofstream(file) << "[\"unterminated";
  state().services.stars = stars::store::StarStore::load();
  EXPECT_TRUE(app::modals::stars::starred_entries(state().services.stars.stars()).empty());
}

TEST_F(StarsDialog, DownAndUpRunThroughTheEntriesAndNothingSelected) {
  ASSERT_NO_FATAL_FAILURE(open_stars({kick(), loop(), samples() / "Drums"}));
  std::vector<std::optional<std::size_t>> seen;
  // "Nothing selected" is one more stop in the cycle. Three entries give four stops, so five
  // presses run 0, 1, 2, none, 0. Going up from 0 passes through none before it reaches 2.
  for (int i = 0; i < 5; ++i) {
    key(code(KeyCodeKind::Down));
    seen.push_back(state().ui.stars_modal->selected);
  }
  EXPECT_EQ(seen, (std::vector<std::optional<std::size_t>>{0, 1, 2, std::nullopt, 0}));
  key(code(KeyCodeKind::Up));
  key(code(KeyCodeKind::Up));
  EXPECT_EQ(state().ui.stars_modal->selected, std::optional<std::size_t>(2));
}

TEST_F(StarsDialog, WithAutoplayASelectedFilePlaysAndAFolderDoesNot) {
  state().ui.autoplay = true;
  ASSERT_NO_FATAL_FAILURE(open_stars({samples() / "Drums", kick()}));
  key(code(KeyCodeKind::Down));
  // Checking for no preview means something only once everything is idle; a late one would
  // otherwise be missed.
  wait_until_idle();
  EXPECT_TRUE(player_->previews.empty());
  key(code(KeyCodeKind::Down));
  wait_until_idle();
  EXPECT_EQ(player_->previews, (std::vector<stdfs::path>{kick()}));
}

TEST_F(StarsDialog, ADigitLoadsAnEmptyPadWithTheSelectedFileOnly) {
  ASSERT_NO_FATAL_FAILURE(open_stars({samples() / "Drums", kick()}));
  key(code(KeyCodeKind::Down));  // the folder
  // Key 3 is pad index 2. With a folder selected there is nothing to load, so the pad stays empty.
  key(chr(U'3'));
  EXPECT_FALSE(state().services.drum_pads.pad(2).path);
  key(code(KeyCodeKind::Down));  // the file
  key(chr(U'3'));
  EXPECT_EQ(state().services.drum_pads.pad(2).path, std::optional(kick()));
  EXPECT_EQ(state().location.current().path(), "/stars");
  // Key 0 is the tenth pad, index 9. The dialog stayed open after the first load, so one file can
  // fill several pads.
  key(chr(U'0'));
  EXPECT_EQ(state().services.drum_pads.pad(9).path, std::optional(kick()));
}

TEST_F(StarsDialog, ADigitOnALoadedPadPlaysItWhateverIsSelected) {
  ASSERT_NO_FATAL_FAILURE(open_stars({kick()}));
  // The pad holds another file than the selected one, so an overwrite would show. The play may
  // still be pending or may already have started; both are accepted.
  load_pad(2, loop());
  key(code(KeyCodeKind::Down));
  key(chr(U'3'));
  EXPECT_EQ(state().services.drum_pads.pad(2).path, std::optional(loop()));
  EXPECT_TRUE(playback().pending_pad_plays().contains(2) || !player_->pad_starts.empty());
}

// The character a US keyboard gives for Shift and a digit, the digit itself, and the zero-based
// pad they empty.
struct ClearCase {
  char32_t symbol;
  char32_t digit;
  std::size_t pad;
};

TEST_F(StarsDialog, BothFormsOfAShiftedDigitEmptyOnlyThatPad) {
  // Key 8 is left out because its shifted form, the star, closes the dialog instead.
  const std::vector<ClearCase> cases{{U'!', U'1', 0}, {U'@', U'2', 1}, {U'#', U'3', 2}, {U'$', U'4', 3},
                                     {U'%', U'5', 4}, {U'^', U'6', 5}, {U'&', U'7', 6}, {U'(', U'9', 8},
                                     {U')', U'0', 9}};
  ASSERT_NO_FATAL_FAILURE(open_stars({kick()}));
  for (const ClearCase& c : cases) {
    // Three forms of one key press: the symbol alone, the symbol with Shift, and the digit with
    // Shift.
    for (const term::KeyEvent& event : {chr(c.symbol), chr(c.symbol, KeyModifiers::Shift), chr(c.digit, KeyModifiers::Shift)}) {
      SCOPED_TRACE(std::string(1, static_cast<char>(event.code.value())));
      load_pad(c.pad, kick());
      // The next pad is loaded to show that it is left alone. The remainder wraps index 9 round to
      // 0.
      load_pad((c.pad + 1) % 10, loop());
      state().ui.unsaved_changes = false;
      key(event);
      // Compares with a default pad, so the name and the other settings must be reset and not just
      // the path.
      EXPECT_EQ(state().services.drum_pads.pad(c.pad), drum_pads::DrumPad{});
      EXPECT_EQ(state().services.drum_pads.pad((c.pad + 1) % 10).path, std::optional(loop()));
      EXPECT_EQ(state().ui.status, "Cleared pad " + std::string(1, static_cast<char>(c.digit)));
      EXPECT_FALSE(state().ui.unsaved_changes);
      EXPECT_TRUE(player_->pad_stops.empty());
      EXPECT_EQ(state().location.current().path(), "/stars");
    }
  }
}

TEST_F(StarsDialog, StarShiftEightAndEscapeCloseAndForgetThePendingPad) {
  for (const term::KeyEvent& event : {chr(U'*'), chr(U'8', KeyModifiers::Shift), code(KeyCodeKind::Esc)}) {
    // Each key gets a fresh state, since the one before has closed the dialog.
    build(samples());
    ASSERT_NO_FATAL_FAILURE(open_stars({kick()}));
    // Index 7 is the pad of key 8. It is loaded to prove that Shift+8 closes the dialog without
    // emptying that pad.
    load_pad(7, kick());
    // Taken after the dialog is open, so that only a stop caused by closing it can raise the
    // count.
    const int stops_before = player_->stops;
    key(event);
    EXPECT_FALSE(state().ui.stars_modal);
    EXPECT_FALSE(state().ui.remote_load_channel);
    EXPECT_EQ(state().ui.status, "");
    EXPECT_EQ(state().location.current().path(), "/pads/1");
    EXPECT_TRUE(state().services.drum_pads.pad(7).path);
    EXPECT_GT(player_->stops, stops_before);
  }
}

TEST_F(StarsDialog, EnterShowsTheEntryInTheCurrentPadsBrowser) {
  ASSERT_NO_FATAL_FAILURE(open_stars({loop()}));
  key(code(KeyCodeKind::Down));
  key(code(KeyCodeKind::Enter));
  EXPECT_FALSE(state().ui.stars_modal);
  EXPECT_EQ(state().services.navigator.current_dir(), samples() / "Loops");
  // Stops the test here when nothing is selected, because the next line dereferences the entry.
  ASSERT_TRUE(state().services.navigator.selected_entry());
  EXPECT_EQ(state().services.navigator.selected_entry()->path, loop());
  EXPECT_EQ(state().location.current().path(), "/pads/1/browser");
}

// The folder of a starred file removed between opening the dialog and
// Enter: the browser keeps its folder and the program runs on.
TEST_F(StarsDialog, AnEntryWhoseFolderWasRemovedCannotBeNavigatedTo) {
  const stdfs::path gone = home() / "gone";
  stdfs::create_directories(gone);
  std::ofstream(gone / "x.wav") << "RIFF";
  ASSERT_NO_FATAL_FAILURE(open_stars({gone / "x.wav"}));
  key(code(KeyCodeKind::Down));
  // Removed only after the entry was listed and selected, so Enter acts on a path that no longer
  // exists.
  stdfs::remove_all(gone);
  // A copy of the path, so that a folder change made by Enter would show in the comparison.
  const stdfs::path before = state().services.navigator.current_dir();
  logging::CaptureSink log;
  EXPECT_TRUE(key(code(KeyCodeKind::Enter)).is_consumed());
  EXPECT_EQ(state().ui.status, "Could not navigate to file");
  EXPECT_EQ(state().services.navigator.current_dir(), before);
  // The dialog closes even though the navigation failed; the status and the logged warning tell
  // what happened.
  EXPECT_FALSE(state().ui.stars_modal);
  EXPECT_TRUE(log.has_containing(logging::Level::Warn, "Could not navigate to"));
}

TEST_F(StarsDialog, WithoutADialogAnyKeyGoesBack) {
  // Only the route is set and no dialog is built, so the digit can't reach a pad and just leads
  // back to the pads.
  state().location.navigate(app::Route::modal(app::ModalRoute::Stars));
  EXPECT_TRUE(key(chr(U'1')).is_consumed());
  EXPECT_EQ(state().location.current().path(), "/pads/0");
}

}  // namespace
