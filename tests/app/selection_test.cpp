// Browser selection and folder prefetch against the real navigator on a
// temporary folder and a playback service with a scripted decoder.
#include "app/selection.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "app/pads/prefetch.hpp"
#include "app/playback_rig.hpp"
#include "support/temp_home.hpp"

namespace {

namespace stdfs = std::filesystem;
using playback::DecodeMode;

// Moves the highlighted row of a navigator over a temporary folder, reports the change to the
// selection code, and reads back the UI state, the sample types and the decode requests that
// reached a scripted decoder. The script holds decodes by default, so a request stays in flight
// while a test looks at it. Tests wait for the expected number of started decodes before they read
// the recorded modes or calls. The same setup serves the flattened list and the folder and pad
// prefetch.
class SelectionTest : public ::testing::Test {
 protected:
  // Declared before the fixture, which is built from the rig's options, so that the fixture is
  // destroyed first and the rig outlives it.
  app_test::PlaybackRig rig_;
  std::optional<test_support::AppStateFixture> fixture_;

  void SetUp() override {
    rig_.script.set_hold(true);  // decodes stay in flight until released
    fixture_.emplace(rig_.fixture_options());
  }
  // Lets go of held decodes before the members are destroyed, so that the playback service does
  // not go down with a decode still waiting on the script.
  void TearDown() override { rig_.script.set_hold(false); }

  app::AppState& state() { return fixture_->state(); }
  app::AppUiState& ui() { return state().ui; }
  app::AppServices& services() { return state().services; }
  // Only builds the path. Several tests use it for names that are never written to disk.
  stdfs::path file(std::string_view name) { return fixture_->browser_folder() / name; }

  // Writes the files (a name ending in '/' is a folder) and lists the
  // folder again.
  void list(std::initializer_list<std::string_view> names) {
    for (std::string_view name : names) {
      if (name.ends_with('/')) {
        // The trailing slash is only a marker and is cut off: "sub/" creates the folder "sub".
        stdfs::create_directories(file(name.substr(0, name.size() - 1)));
      } else {
        // Four bytes are enough, since the scripted decoder supplies the audio and the file's
        // content is not what these tests look at.
        test_support::write_file(file(name), "RIFF");
      }
    }
    // The navigator works from its last listing, so select() would not find the new names without
    // this.
    ASSERT_TRUE(services().navigator.refresh());
  }
  // Highlights the row of `name` (".." for the parent row) and reports it.
  std::optional<stdfs::path> select(std::string_view name, bool allow_autoplay = false) {
    const auto& entries = services().navigator.entries();
    const auto row = std::find_if(entries.begin(), entries.end(), [&](const fs::FsEntry& e) { return e.name == name; });
    // EXPECT and not ASSERT, because a fatal assertion returns without a value and this helper has
    // to return one.
    EXPECT_NE(row, entries.end()) << name;
    services().navigator.select(static_cast<std::size_t>(row - entries.begin()));
    // Moving the navigator's row does not update the UI state by itself; this call does. It
    // returns the file to audition, or nothing.
    return app::selection::on_browser_selection_changed(ui(), services(), allow_autoplay);
  }
};

TEST_F(SelectionTest, ANewAudioFileIsSelectedTypedAndDecodedAsAPreview) {
  list({"kick.wav"});
  EXPECT_FALSE(select("kick.wav"));
  EXPECT_EQ(ui().selected_path, file("kick.wav"));
  EXPECT_TRUE(services().sample_types.find(file("kick.wav")));
  // The type entry exists at once, but the audio is still missing because its decode is being
  // held.
  EXPECT_FALSE(ui().selected_audio);
  ASSERT_TRUE(rig_.script.wait_started(1));
  EXPECT_EQ(rig_.script.modes(file("kick.wav")), (std::vector<DecodeMode>{DecodeMode::Fast}));
}

TEST_F(SelectionTest, TheSameEntryTwiceDoesNothingTheSecondTime) {
  list({"kick.wav"});
  select("kick.wav");
  ASSERT_TRUE(rig_.script.wait_started(1));
  // Emptying the types makes a repeated run visible: had the handler not stopped at the unchanged
  // path, it would have added the entry again.
  services().sample_types = {};
  EXPECT_FALSE(select("kick.wav"));
  EXPECT_FALSE(services().sample_types.find(file("kick.wav")));
  EXPECT_EQ(rig_.script.calls(file("kick.wav")), 1);
}

TEST_F(SelectionTest, AutoplayNeedsBothTheFlagAndThePermission) {
  // Three different files are needed because selecting the same entry again is ignored, which
  // would hide the effect of the flag.
  list({"a.wav", "b.wav", "c.wav"});
  ui().autoplay = true;
  EXPECT_FALSE(select("a.wav", /*allow_autoplay=*/false)) << "start-up never auditions";
  EXPECT_EQ(select("b.wav", true), file("b.wav"));
  ui().autoplay = false;
  EXPECT_FALSE(select("c.wav", true));
}

TEST_F(SelectionTest, AFolderRowClearsTheDetailsPane) {
  list({"sub/", "kick.wav"});
  // Placed in the cache before the selection, so the details can be filled without a decode.
  services().playback->insert_decoded(file("kick.wav"), playback_test::synthetic_audio(file("kick.wav")));
  ui().autoplay = true;
  EXPECT_EQ(select("kick.wav", true), file("kick.wav"));
  ASSERT_TRUE(ui().selected_audio) << "a cached file shows at once";
  EXPECT_EQ(rig_.script.calls(file("kick.wav")), 0) << "and sends no request";

  // Autoplay is on and permitted here, so the empty result comes from the row being a folder.
  EXPECT_FALSE(select("sub", true));
  EXPECT_EQ(ui().selected_path, file("sub"));
  EXPECT_FALSE(ui().selected_audio);

  EXPECT_FALSE(select("..", true)) << "the parent row is no audio file either";
  EXPECT_EQ(ui().selected_path, fixture_->browser_folder().parent_path());
  EXPECT_FALSE(ui().selected_audio);
}

TEST_F(SelectionTest, TheFlattenedListSelectsByItsIndex) {
  ui().autoplay = true;
  EXPECT_FALSE(app::selection::on_flatten_selection_changed(ui(), services())) << "no list";
  app::FlattenState flat;
  flat.root = fixture_->browser_folder();
  flat.entries = {{file("x/a.wav"), "a.wav", fs::EntryKind::Audio}, {file("y/b.wav"), "b.wav", fs::EntryKind::Audio}};
  // The list has two entries, so only indexes 0 and 1 are valid.
  flat.selected = 5;
  ui().selected_path = file("keep.wav");
  ui().flatten = flat;
  EXPECT_FALSE(app::selection::on_flatten_selection_changed(ui(), services()));
  EXPECT_EQ(ui().selected_path, file("keep.wav")) << "an index outside the list clears nothing";
  ui().flatten->selected = 1;
  EXPECT_EQ(app::selection::on_flatten_selection_changed(ui(), services()), file("y/b.wav"));
  // The index still points at the path just selected, so there is nothing new to audition even
  // with autoplay on.
  EXPECT_FALSE(app::selection::on_flatten_selection_changed(ui(), services()));
}

TEST_F(SelectionTest, APreviewInFlightDoesNotHoldBackTheFullAnalysis) {
  list({"loop.wav"});
  select("loop.wav");
  ASSERT_TRUE(rig_.script.wait_started(1));
  // The Fast decode of the same file is still held at this point, so a second request can only
  // appear if the prefetch looks for a Full decode in flight and does not settle for a preview.
  app::selection::prefetch_analyze_current_dir(ui(), services());
  ASSERT_TRUE(rig_.script.wait_started(2));
  EXPECT_EQ(rig_.script.modes(file("loop.wav")), (std::vector<DecodeMode>{DecodeMode::Fast, DecodeMode::Full}));
  EXPECT_EQ(ui().status, "analyzing 1");
}

TEST_F(SelectionTest, TheSelectionAndThePadsStayPinned) {
  // A cache too small for two files: the unpinned one goes, the selection stays.
  rig_.script.set_hold(false);
  fixture_.reset();
  test_support::AppStateOptions options = rig_.fixture_options();
  // The size of one decoded file in bytes: its number of samples times the size of a float.
  const std::size_t one_file = playback_test::synthetic_audio("x", 44100).samples->size() * sizeof(float);
  options.make_playback = [this, one_file] {
    playback::PlaybackDependencies deps;
    deps.online_processors = [] { return std::optional<long>(2); };
    deps.decode = rig_.script.function();
    deps.make_player = [] { return core::Result<std::unique_ptr<audio::player::AudioPlayer>>(core::fail("none")); };
    deps.make_stems = [] { return std::make_unique<playback_test::FakeStemSide>(); };
    // One and a half files: the first fits, but adding a second of the same size exceeds the
    // budget and forces an eviction.
    deps.cache_budget_bytes = one_file + one_file / 2;
    return std::make_unique<playback::PlaybackService>(std::move(deps));
  };
  fixture_.emplace(std::move(options));

  list({"sel.wav", "other.wav"});
  services().playback->insert_decoded(file("sel.wav"), playback_test::synthetic_audio(file("sel.wav")));
  // Selecting pins the path, and it has to happen before the next insert puts the cache under
  // pressure.
  select("sel.wav");
  services().playback->insert_decoded(file("other.wav"), playback_test::synthetic_audio(file("other.wav")));
  EXPECT_TRUE(services().playback->get_decoded(file("sel.wav"))) << "the selection is not evicted";

  services().drum_pads.pad(0) = {file("pad.wav"), "pad", std::nullopt, false};
  // Pins the pad's path before its audio is inserted, so the later insert of third.wav has to
  // spare it.
  app::pads::prefetch_drum_pads(state());
  services().playback->insert_decoded(file("pad.wav"), playback_test::synthetic_audio(file("pad.wav")));
  services().playback->insert_decoded(file("third.wav"), playback_test::synthetic_audio(file("third.wav")));
  EXPECT_TRUE(services().playback->get_decoded(file("pad.wav"))) << "nor a pad's file";
}

TEST_F(SelectionTest, PrefetchQueuesAtMost64FilesInDisplayOrder) {
  std::vector<std::string> names;
  // Zero padding makes name order equal number order, with f002 before f010, so the loop index is
  // also the display position.
  for (int i = 0; i < 100; ++i) names.push_back(fmt::format("f{:03}.wav", i));
  for (const std::string& name : names) test_support::write_file(file(name), "RIFF");
  ASSERT_TRUE(services().navigator.refresh());

  app::selection::prefetch_analyze_current_dir(ui(), services());

  ASSERT_TRUE(rig_.script.wait_started(2));
  for (int i = 0; i < 100; ++i) {
    SCOPED_TRACE(names[i]);
    EXPECT_TRUE(services().sample_types.find(file(names[i]))) << "every file gets its entry";
    // f063 is the last file requested and f064 the first left out. The limit applies to decodes
    // only, as the type entries cover the whole folder.
    EXPECT_EQ(services().playback->is_decode_in_flight(file(names[i])), i < 64);
  }
  EXPECT_EQ(ui().status, "analyzing 64");
}

TEST_F(SelectionTest, PrefetchSkipsWhatIsDoneOrTypedAndKeepsAStatusText) {
  list({"cached.wav", "flying.wav", "typed.wav", "new.wav", "sub/"});
  services().playback->insert_decoded(file("cached.wav"), playback_test::synthetic_audio(file("cached.wav")));
  // Requested as Full, unlike the preview case above, so the prefetch must not ask for it again.
  services().playback->request_decode_with_mode(file("flying.wav"), DecodeMode::Full);
  services().sample_types.set_type(file("typed.wav"), types::SampleType::Kick);
  ui().status = "Loaded: x";

  app::selection::prefetch_analyze_current_dir(ui(), services());

  // The two starts are flying.wav, requested by the test, and new.wav, the one file the prefetch
  // still has to request.
  ASSERT_TRUE(rig_.script.wait_started(2));
  EXPECT_EQ(rig_.script.calls(file("new.wav")), 1);
  EXPECT_EQ(rig_.script.calls(file("cached.wav")), 0);
  EXPECT_EQ(rig_.script.calls(file("flying.wav")), 1);
  EXPECT_FALSE(services().playback->is_decode_in_flight(file("typed.wav")));
  EXPECT_EQ(services().sample_types.get(file("typed.wav")), types::SampleType::Kick);
  // With an empty status this prefetch would have shown a count; a text that is already there is
  // kept.
  EXPECT_EQ(ui().status, "Loaded: x");
}

TEST_F(SelectionTest, PrefetchOfAFolderWithNothingToDoChangesNothing) {
  list({"a/", "b/"});
  app::selection::prefetch_analyze_current_dir(ui(), services());
  // Folders are not counted or typed, and a count of zero is not announced.
  EXPECT_TRUE(ui().status.empty());
  EXPECT_TRUE(services().sample_types.entries().empty());
}

TEST_F(SelectionTest, PadPrefetchAsksForAFullDecodeOfEveryPadOnce) {
  services().drum_pads.pad(0) = {file("a.wav"), "a", std::nullopt, false};
  services().drum_pads.pad(3) = {file("b.wav"), "b", std::nullopt, false};
  // The same file as pad 0, so three filled pads lead to two decodes.
  services().drum_pads.pad(5) = {file("a.wav"), "a", std::nullopt, false};
  app::pads::prefetch_drum_pads(state());
  ASSERT_TRUE(rig_.script.wait_started(2));
  EXPECT_EQ(rig_.script.modes(file("a.wav")), (std::vector<DecodeMode>{DecodeMode::Full}));
  EXPECT_EQ(rig_.script.modes(file("b.wav")), (std::vector<DecodeMode>{DecodeMode::Full}));
}

}  // namespace
