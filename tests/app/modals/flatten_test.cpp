// Flatten mode: entering it (Shift+A and the opener), its list and status,
// the selection's details, and leaving it again.

#include "app/modals/flatten.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/handlers/modals/search_fixture.hpp"
#include "ui/footer.hpp"

namespace {

namespace stdfs = std::filesystem;
using search_test::SearchAppTest;

// Works on the folder tree that the search fixture sets up below root_. Tests either press the
// key, which goes through the whole app, or call enter_at to see what the opener returns.
class FlattenMode : public SearchAppTest {
 protected:
  // Reads the list without a check, so it may be called only while flatten mode is on.
  std::vector<stdfs::path> listed() {
    std::vector<stdfs::path> out;
    for (const fs::FsEntry& entry : state().ui.flatten->entries) out.push_back(entry.path);
    return out;
  }
  // Returns the file the caller should play, or nothing.
  std::optional<stdfs::path> enter_at(const stdfs::path& folder) {
    return app::modals::flatten::enter_flatten_mode_at(state().ui, state().services, folder);
  }
};

TEST_F(FlattenMode, ShiftAListsEveryAudioFileBelowTheBrowserFolder) {
  EXPECT_TRUE(press(chr(U'A', term::KeyModifiers::Shift)).is_consumed());
  EXPECT_EQ(state().location.current().path(), "/flatten");
  ASSERT_TRUE(state().ui.flatten);
  EXPECT_EQ(state().ui.flatten->root, root_);
  // Files from all depths form one sorted list. Kick.wav comes before the folder Kicks because a
  // dot sorts before an s.
  EXPECT_EQ(listed(), (std::vector<stdfs::path>{root_ / "Drums" / "Kick.wav", root_ / "Drums" / "Kicks" / "Kick 01.wav",
                                                root_ / "Loops" / "kick loop.wav"}));
  EXPECT_EQ(state().ui.flatten->selected, 0U);
  EXPECT_EQ(state().ui.status, "flatten: 3 files");
  const auto events = analytics_.take_tracks();
  ASSERT_EQ(events.size(), 1U);
  EXPECT_EQ(events[0].name(), "flatten_mode_entered");
  EXPECT_EQ(events[0].properties().at("file_count"), 3);
  // The first file is the selection; its details ask for a full decode.
  EXPECT_EQ(state().ui.selected_path, root_ / "Drums" / "Kick.wav");
  // Decoding runs in the background, so the recorded modes are complete only once it is idle.
  wait_until_idle();
  EXPECT_EQ(script_.modes(root_ / "Drums" / "Kick.wav"), (std::vector<playback::DecodeMode>{playback::DecodeMode::Full}));
  // Autoplay is off: nothing plays.
  EXPECT_TRUE(player_->previews.empty());
}

// Shift+A is accepted with either letter case. Leaving sends no event of its own, so the list
// still holds just the entry.
TEST_F(FlattenMode, ShiftAAgainLeavesItAndGoesBack) {
  press(chr(U'A', term::KeyModifiers::Shift));
  press(chr(U'a', term::KeyModifiers::Shift));
  EXPECT_FALSE(state().ui.flatten);
  EXPECT_EQ(state().ui.status, "flatten: off");
  EXPECT_EQ(state().location.current().path(), "/pads/0");
  EXPECT_EQ(analytics_.track_names(), (std::vector<std::string>{"flatten_mode_entered"}));
}

// The route changed while the mode was on, so going back would take the user off pad 2; leaving
// must then clear the list and nothing else.
TEST_F(FlattenMode, LeavingFromAnotherRouteDoesNotGoBack) {
  press(chr(U'A'));
  state().location.navigate(app::Route::Pads{2, app::PadView::Root});
  press(chr(U'A'));
  EXPECT_FALSE(state().ui.flatten);
  EXPECT_EQ(state().location.current().path(), "/pads/2");
}

TEST_F(FlattenMode, WithAutoplayTheFirstFilePlaysInFull) {
  state().ui.autoplay = true;
  press(chr(U'A'));
  EXPECT_EQ(state().ui.status, "decoding…");
  wait_until_idle();
  EXPECT_EQ(player_->previews, (std::vector<stdfs::path>{root_ / "Drums" / "Kick.wav"}));
  // A single full decode serves both the details and the playback.
  EXPECT_EQ(script_.modes(root_ / "Drums" / "Kick.wav"), (std::vector<playback::DecodeMode>{playback::DecodeMode::Full}));
}

// Entering the folder already listed is a no-op for the list, the selection and analytics; only
// the status is shown again.
TEST_F(FlattenMode, TheSameFolderAgainKeepsTheListAndSelection) {
  enter_at(root_);
  state().ui.flatten->selected = 2;
  // A file added since stays unlisted: the old list is kept.
  test_support::write_short_wav(root_ / "new.wav");
  analytics_.take();
  // The trailing slash adds an empty last component to the path, so a plain comparison with root_
  // would see a different folder and rebuild the list.
  const auto to_play = enter_at(stdfs::path(root_.string() + "/"));
  EXPECT_FALSE(to_play);
  EXPECT_EQ(state().ui.flatten->entries.size(), 3U);
  EXPECT_EQ(state().ui.flatten->selected, 2U);
  EXPECT_EQ(state().ui.selected_path, root_ / "Loops" / "kick loop.wav");
  EXPECT_EQ(state().ui.status, "flatten: 3 files");
  EXPECT_TRUE(analytics_.track_names().empty());
}

// With autoplay on, the opener hands back the first file of the new list.
TEST_F(FlattenMode, AnotherFolderReplacesTheList) {
  enter_at(root_);
  state().ui.autoplay = true;
  const auto to_play = enter_at(root_ / "Loops");
  EXPECT_EQ(listed(), (std::vector<stdfs::path>{root_ / "Loops" / "kick loop.wav"}));
  EXPECT_EQ(to_play, root_ / "Loops" / "kick loop.wav");
  EXPECT_EQ(state().ui.status, "flatten: 1 files");
}

// The mode is entered with an empty list, but no event is sent and the earlier selection stays, as
// there is no file to replace it.
TEST_F(FlattenMode, AFolderWithoutAudioFiles) {
  state().ui.selected_path = root_ / "notes.txt";
  EXPECT_FALSE(enter_at(root_ / "Drums 2"));
  ASSERT_TRUE(state().ui.flatten);
  EXPECT_TRUE(state().ui.flatten->entries.empty());
  EXPECT_EQ(state().ui.status, "No audio files found");
  EXPECT_TRUE(analytics_.track_names().empty());
  EXPECT_EQ(state().ui.selected_path, root_ / "notes.txt");
}

// Compared as whole strings, b.wav would come before b/x.wav, because a dot sorts before a slash.
// By components, b is shorter than b.wav and goes first; the capital B precedes both.
TEST_F(FlattenMode, PathOrderIsByComponents) {
  for (const char* name : {"b.wav", "B.wav", "b/x.wav"}) test_support::write_short_wav(root_ / "Order" / name);
  enter_at(root_ / "Order");
  EXPECT_EQ(listed(), (std::vector<stdfs::path>{root_ / "Order" / "B.wav", root_ / "Order" / "b" / "x.wav",
                                                root_ / "Order" / "b.wav"}));
}

// The flatten key has a fixed place, fourth in the footer, and quit stays last.
TEST_F(FlattenMode, TheFooterShowsFlattenKeys) {
  press(chr(U'A'));
  const auto hints = ui::footer::pairs_for(ui::footer::footer_inputs(state()));
  ASSERT_FALSE(hints.empty());
  EXPECT_EQ(hints.back().label, "quit");
  EXPECT_EQ(hints[3].key, "SHIFT+A");
}

}  // namespace
