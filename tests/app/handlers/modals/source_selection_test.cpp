// The sample-source list: which sources it offers and in what order, its
// keys, and what choosing each source does to the pending pad, the status,
// the route, the history and the analytics.

#include "app/handlers/modals/source_selection.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/handlers/modals/source_selection_fixture.hpp"
#include "feature_flags/cache.hpp"

namespace {

namespace stdfs = std::filesystem;
using app::SampleSource;
using app::SourceAvailability;
using source_selection_test::SourceListTest;
using term::KeyCodeKind;
using term::KeyModifiers;

using SourceList = SourceListTest;

// Drops the availability of each entry, so that a test can compare the order of the sources on its
// own.
std::vector<SampleSource> sources_of(const std::vector<app::SourceEntry>& entries) {
  std::vector<SampleSource> out;
  for (const auto& entry : entries) out.push_back(entry.source);
  return out;
}

// The flag that adds the online catalogue to the list. The map only takes effect while a
// ScopedFlags built from it is alive.
feature_flags::FlagMap splice_browse_on() { return {{"splice-browse", true}}; }

// With no stars, no flag and an empty home, only the first three sources can be used. The others
// follow in build order, whatever the reason they are unavailable: none starred, coming soon or
// folder not found. The three indices checked below pick one example of each reason.
TEST_F(SourceList, NothingFoundListsTheAlwaysAvailableSourcesFirstInBuildOrder) {
  using enum SampleSource;
  const auto entries = app::modals::source_selection::build_source_entries(0, false, env_);
  EXPECT_EQ(sources_of(entries), (std::vector<SampleSource>{Filesystem, AudioRecordIn, FactoryPacks, StarredSounds,
                                                            Recordings, CommunityLibrary, Splice, AbletonLibrary,
                                                            NativeInstruments, LogicLibrary, GenerateWithAi}));
  EXPECT_EQ(entries[3].availability, SourceAvailability::NoneFound);
  EXPECT_EQ(entries[5].availability, SourceAvailability::ComingSoon);
  EXPECT_EQ(entries[6].availability, SourceAvailability::NotFound);
}

// Sources whose folder or stars exist join the usable group at the top, and both groups keep build
// order inside. Starred sounds therefore land between the file system and recording in, while the
// three sources still unavailable close the list. The online catalogue comes right after Splice
// and makes twelve entries instead of eleven.
TEST_F(SourceList, FoundFoldersMoveUpAndTheFlagAddsTheOnlineCatalogueAfterSplice) {
  using enum SampleSource;
  stdfs::create_directories(recordings());
  stdfs::create_directories(home() / "Documents" / "Splice");
  stdfs::create_directories(home() / "Music" / "Ableton-real");
  // The Ableton folder is a link to a directory here, which must count as found just like a real
  // directory.
  stdfs::create_directory_symlink(home() / "Music" / "Ableton-real", home() / "Music" / "Ableton");
  // The Apple loops are looked for below env_.root, which stands in for the file system root, and
  // not below the home.
  stdfs::create_directories(env_.root / "Library" / "Audio" / "Apple Loops" / "Apple");
  const auto entries = app::modals::source_selection::build_source_entries(2, true, env_);
  EXPECT_EQ(sources_of(entries),
            (std::vector<SampleSource>{Filesystem, StarredSounds, AudioRecordIn, Recordings, FactoryPacks, Splice,
                                       SpliceBrowse, AbletonLibrary, LogicLibrary, CommunityLibrary,
                                       NativeInstruments, GenerateWithAi}));
}

TEST_F(SourceList, OpeningClampsTheChannelAndNamesItByItsKeyLabel) {
  // Opening takes no flag argument, so the flag must be in force before the call for the twelfth
  // entry to appear.
  feature_flags::ScopedFlags flags(splice_browse_on());
  // Channel 12 is past the last pad and is clamped to index 9. The status names a pad by the key
  // that plays it, and the tenth pad has key 0, so it reads "channel 0" and not "channel 10".
  app::modals::source_selection::open_source_selection_modal(state(), 0, 12, env_);
  ASSERT_TRUE(state().ui.source_selection);
  EXPECT_EQ(state().ui.source_selection->channel, 9);
  EXPECT_EQ(state().ui.source_selection->cursor, 0u);
  EXPECT_EQ(state().ui.status, "Select source for channel 0");
  EXPECT_EQ(state().ui.source_selection->entries.size(), 12u);
}

// One row of the table: a key pressed on a freshly opened list for pad index 2, and all that must
// be true afterwards.
struct ChoiceCase {
  std::string_view name;
  // Runs before the list is opened, because opening fixes which entries are available.
  std::function<void(SourceList&)> setup;
  bool flag;
  term::KeyEvent key;
  std::string status;
  // The zero-based pad waiting for a sample. It is empty in the rows where nothing gets chosen.
  std::optional<std::size_t> pending;
  std::string route;
  // The routes behind the current one. A chosen source takes the place of the list's route, so
  // going back from it leads to the pads and not to the list.
  std::vector<std::string> history;
  // Event name and properties in the form event_lines() gives. The JSON library sorts object keys,
  // so "channel" comes before "source"; the order of the events themselves counts too.
  std::vector<std::string> events;
  // Checked apart from the route, because the two can differ: recording without an input drops the
  // list but leaves its route.
  bool list_present;
};

// A shifted key can arrive as the resulting character or as the plain character with the Shift
// modifier, so tests build both forms with this.
term::KeyEvent chr(char32_t c, KeyModifiers modifiers = KeyModifiers::None) {
  return {term::KeyCode::character(c), modifiers};
}

// The table is a function static that is built once, so the setups capture nothing and get the
// running fixture as an argument. Channels are zero-based in the routes and events but shown from
// one in the status: channel 2 reads "channel 3".
const std::vector<ChoiceCase>& choice_cases() {
  const auto nothing = [](SourceList&) {};
  // Two audio files and a text file one level down. The expected "2 files" shows that subfolders
  // are searched and that the text file isn't counted.
  const auto splice_kit = [](SourceList& t) {
    stdfs::create_directories(t.home() / "Splice" / "Kits");
    std::ofstream(t.home() / "Splice" / "Kits" / "a.wav") << "RIFF";
    std::ofstream(t.home() / "Splice" / "Kits" / "b.wav") << "RIFF";
    std::ofstream(t.home() / "Splice" / "Kits" / "notes.txt") << "x";
  };
  // Replaces the star store in the state, so it has to run before open_list(), which passes on the
  // number of stars.
  const auto one_star = [](SourceList& t) { t.write_stars({t.samples() / "Drums" / "Kick.wav"}); };
  const auto recordings = [](SourceList& t) { stdfs::create_directories(t.recordings()); };
  const std::vector<std::string> from_pads{"/pads/2"};
  static const std::vector<ChoiceCase> cases{
      {"filesystem", nothing, false, chr(U'f'), "Select sample for channel 3", 2, "/pads/2/browser", from_pads,
       {R"(sample_source_selected {"channel":2,"source":"filesystem"})"}, false},
      {"stars", one_star, false, chr(U'*'), "Select star for channel 3", 2, "/stars", from_pads,
       {R"(sample_source_selected {"channel":2,"source":"stars"})"}, false},
      {"stars_by_shift_8", one_star, false, chr(U'8', KeyModifiers::Shift), "Select star for channel 3", 2, "/stars",
       from_pads, {R"(sample_source_selected {"channel":2,"source":"stars"})"}, false},
      {"no_stars_only_moves", nothing, false, chr(U'*'), "Select source for channel 3", std::nullopt,
       "/source-selection", from_pads, {}, true},
      {"recordings", recordings, false, chr(U'R'), "Select recording for channel 3", 2, "/pads/2/browser", from_pads,
       {}, false},
      {"recordings_by_shift_r", recordings, false, chr(U'r', KeyModifiers::Shift), "Select recording for channel 3", 2,
       "/pads/2/browser", from_pads, {}, false},
      {"splice", splice_kit, false, chr(U's'), "Select sample for channel 3 (Splice: 2 files)", 2, "/flatten",
       from_pads,
       {R"(flatten_mode_entered {"file_count":2})", R"(sample_source_selected {"channel":2,"source":"splice"})"},
       false},
      {"splice_missing_only_moves", nothing, false, chr(U's'), "Select source for channel 3", std::nullopt,
       "/source-selection", from_pads, {}, true},
      // The fixture has no input device: the list goes, the list-less route stays.
      {"record_in_without_input", nothing, false, chr(U'r'), "No audio input: no input device available", std::nullopt,
       "/source-selection", from_pads, {}, false},
      {"factory_packs", nothing, false, chr(U'p'), "Factory Packs", 2, "/packs", from_pads,
       {R"(pack_browser_opened {"installed_count":0,"origin":"source_selection"})",
        R"(sample_source_selected {"channel":2,"source":"factory_packs"})"},
       false},
      // S opens the online browser whether the flag lists it or not.
      {"online_flag_off", nothing, false, chr(U'S'), "Splice Browse for channel 3", 2, "/splice-browse", from_pads,
       {R"(sample_source_selected {"channel":2,"source":"splice_browse"})", R"(splice_browse_opened {"channel":2})"},
       false},
      {"online_flag_on_by_shift_s", nothing, true, chr(U's', KeyModifiers::Shift), "Splice Browse for channel 3", 2,
       "/splice-browse", from_pads,
       {R"(sample_source_selected {"channel":2,"source":"splice_browse"})", R"(splice_browse_opened {"channel":2})"},
       false},
      {"coming_soon_only_moves", nothing, false, chr(U'+'), "Select source for channel 3", std::nullopt,
       "/source-selection", from_pads, {}, true},
      {"escape", nothing, false, {term::KeyCode::of(KeyCodeKind::Esc)}, "", std::nullopt, "/pads/2", {}, {}, false},
      {"other_key", nothing, false, chr(U'x'), "Select source for channel 3", std::nullopt, "/source-selection",
       from_pads, {}, true},
  };
  return cases;
}

TEST_F(SourceList, ChoosingEachSourceSetsStatusPadRouteHistoryAndEvents) {
  for (const ChoiceCase& c : choice_cases()) {
    SCOPED_TRACE(c.name);
    // Gives each row a new state, so no status, route or pending pad carries over from the row
    // before.
    build(root_);
    // Discards events recorded so far, leaving only those of this row for the comparison below.
    analytics_.take();
    c.setup(*this);
    // Lives to the end of the iteration, so the flag holds both while the list is built and while
    // the key is handled.
    feature_flags::ScopedFlags flags(c.flag ? std::optional(splice_browse_on()) : std::nullopt);
    open_list(2);
    // Even a key that means nothing to the list is consumed, so it can't reach another handler.
    EXPECT_TRUE(list_key(c.key).is_consumed());
    EXPECT_EQ(state().ui.status, c.status);
    EXPECT_EQ(state().ui.remote_load_channel, c.pending);
    EXPECT_EQ(state().location.current().path(), c.route);
    std::vector<std::string> history;
    for (const app::Route& r : state().location.history()) history.push_back(r.path());
    EXPECT_EQ(history, c.history);
    EXPECT_EQ(event_lines(), c.events);
    EXPECT_EQ(state().ui.source_selection.has_value(), c.list_present);
    // Work started by the choice has to finish before the folders it may be reading are removed.
    wait_until_idle();
    // The home outlives the row, so whatever a setup may have created goes away here. A Splice
    // folder left behind would make the source available in the later row that expects it missing.
    // Removing a path that doesn't exist is no error.
    stdfs::remove_all(home() / "Splice");
    stdfs::remove_all(recordings());
    stdfs::remove_all(*platform::config_dir());
  }
}

// Ableton has no folder here, so the hotkey can't choose it. The list stays open with the cursor
// on that entry, which is why it can still be read after the key.
TEST_F(SourceList, AHotkeyMovesTheCursorEvenWhenItCannotChoose) {
  open_list(0);
  list_key(chr(U'a'));
  const app::SourceSelectionState& list = *state().ui.source_selection;
  EXPECT_EQ(list.entries[list.cursor].source, SampleSource::AbletonLibrary);
}

TEST_F(SourceList, UpAndDownWrapAndEnterChoosesOnlyAnAvailableEntry) {
  open_list(0);
  const std::size_t count = state().ui.source_selection->entries.size();
  // Up from entry 0 wraps to the last one, which is unavailable. Enter there must leave both list
  // and route alone; Down then wraps back to 0, the file system, where Enter opens the browser.
  list_key({term::KeyCode::of(KeyCodeKind::Up)});
  EXPECT_EQ(state().ui.source_selection->cursor, count - 1);  // Generate with AI, coming soon
  list_key({term::KeyCode::of(KeyCodeKind::Enter)});
  ASSERT_TRUE(state().ui.source_selection);
  EXPECT_EQ(state().location.current().path(), "/source-selection");
  list_key({term::KeyCode::of(KeyCodeKind::Down)});
  EXPECT_EQ(state().ui.source_selection->cursor, 0u);
  list_key({term::KeyCode::of(KeyCodeKind::Enter)});
  EXPECT_EQ(state().location.current().path(), "/pads/0/browser");
}

TEST_F(SourceList, AnEmptyListStillTakesUpAndDown) {
  open_list(0);
  // Opening never gives an empty list, so the entries are cleared by hand. Wrapping must not
  // compute "count - 1" or a remainder with a count of zero, and Enter must not read an entry.
  state().ui.source_selection->entries.clear();
  for (const KeyCodeKind kind : {KeyCodeKind::Up, KeyCodeKind::Down, KeyCodeKind::Enter}) {
    EXPECT_TRUE(list_key({term::KeyCode::of(kind)}).is_consumed());
    EXPECT_EQ(state().ui.source_selection->cursor, 0u);
  }
}

// Leaving the list only clears the status. A pad that was already pending before it opened stays
// pending, unlike when the stars dialog is closed.
TEST_F(SourceList, EscapeKeepsThePendingPadAndWithoutAListAnyKeyGoesBack) {
  state().ui.remote_load_channel = 4;
  open_list(1);
  list_key({term::KeyCode::of(KeyCodeKind::Esc)});
  EXPECT_EQ(state().ui.remote_load_channel, std::optional<std::size_t>(4));
  EXPECT_EQ(state().ui.status, "");

  // Shows the list's route without opening a list. F would normally choose the file system, but
  // with no list to act on it only goes back.
  state().location.navigate(app::Route::modal(app::ModalRoute::SourceSelection));
  EXPECT_TRUE(list_key(chr(U'f')).is_consumed());
  EXPECT_EQ(state().location.current().path(), "/pads/1");
}

TEST_F(SourceList, AFolderThatVanishedBeforeTheKeyIsNotFoundAndGoesBack) {
  stdfs::create_directories(home() / "Music" / "Ableton");
  open_list(0);
  const auto& entries = state().ui.source_selection->entries;
  // Makes sure the entry was available when the list opened. The removal below then leaves that
  // stored availability out of date, and the key has to look at the disk again.
  ASSERT_TRUE(std::ranges::any_of(entries, [](const app::SourceEntry& e) {
    return e.source == SampleSource::AbletonLibrary && e.availability == SourceAvailability::Available;
  }));
  stdfs::remove_all(home() / "Music" / "Ableton");
  list_key(chr(U'a'));
  EXPECT_EQ(state().ui.status, "Ableton not found");
  EXPECT_EQ(state().location.current().path(), "/pads/0");
  // A failed choice must leave no trace: no pad waiting for a sample and no selection event.
  EXPECT_FALSE(state().ui.remote_load_channel);
  EXPECT_TRUE(event_lines().empty());
}

// The same late check for the recordings folder, which has its own message. Capital R is
// recordings; small r is recording in.
TEST_F(SourceList, RecordingsMissingAtTheKeyGoBackWithNoRecordingsYet) {
  stdfs::create_directories(recordings());
  open_list(0);
  stdfs::remove_all(recordings());
  list_key(chr(U'R'));
  EXPECT_EQ(state().ui.status, "No recordings yet");
  EXPECT_EQ(state().location.current().path(), "/pads/0");
  EXPECT_FALSE(state().ui.remote_load_channel);
}

TEST_F(SourceList, RecordingsShowTheFolderInTheBrowser) {
  stdfs::create_directories(recordings());
  std::ofstream(recordings() / "take 1.wav") << "RIFF";
  open_list(0);
  list_key(chr(U'R'));
  EXPECT_EQ(state().services.navigator.current_dir(), recordings());
}

TEST_F(SourceList, AnAutoplayedFirstFileOfALibraryPlaysAtOnce) {
  stdfs::create_directories(home() / "Splice");
  std::ofstream(home() / "Splice" / "a.wav") << "RIFF";
  // Autoplay has to be on before the key, since choosing the library selects its first file at
  // once.
  state().ui.autoplay = true;
  open_list(0);
  list_key(chr(U's'));
  EXPECT_EQ(state().location.current().path(), "/flatten");
  // The preview may still be waiting or may already have reached the player, depending on timing,
  // so either is accepted. Once all is idle, exactly one preview must have been played.
  ASSERT_TRUE(playback().pending_preview_path() || !player_->previews.empty());
  wait_until_idle();
  EXPECT_EQ(player_->previews, (std::vector<stdfs::path>{home() / "Splice" / "a.wav"}));
  EXPECT_EQ(state().ui.status, "Select sample for channel 1 (Splice: 1 files)");
}

}  // namespace
