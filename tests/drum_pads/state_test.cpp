/*
 * Checks how drum pads are restored from their saved form, how missing files are found and
 * reported, and that saving gives back what was loaded. The fixture makes a real folder with one
 * existing file, so a path is present or gone on disk. The last test also swaps the file check for
 * one of its own.
 */
#include "drum_pads/state.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/temp_home.hpp"

namespace {

namespace stdfs = std::filesystem;

class DrumPadsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running at the same time out of each other's folder.
    folder_ = stdfs::temp_directory_path() / ("velko-drum-pads-" + std::to_string(::getpid()));
    stdfs::create_directories(folder_);
    test_support::write_file(folder_ / "kick.wav", "RIFF");
  }
  void TearDown() override { stdfs::remove_all(folder_); }
  stdfs::path folder_;
};

TEST_F(DrumPadsTest, RestoredPadsAreMissingOnlyWhenTheyNameAFileThatIsGone) {
  // The braces empty all the slots, so pads not set below have neither path nor name.
  std::array<state::SavedPad, drum_pads::kPadCount> saved{};
  saved[0] = {folder_ / "kick.wav", "kick.wav"};
  saved[1] = {folder_ / "gone.wav", "gone.wav"};
  saved[2] = {folder_ / "also-gone.wav", std::nullopt};
  saved[3] = {std::nullopt, "name without a file"};

  const drum_pads::DrumPads pads = drum_pads::DrumPads::from_saved(saved);

  EXPECT_FALSE(pads.pad(0).missing);
  EXPECT_TRUE(pads.pad(1).missing);
  EXPECT_TRUE(pads.pad(2).missing);
  EXPECT_FALSE(pads.pad(3).missing) << "a pad without a path is never missing";
  for (const drum_pads::DrumPad& pad : pads.pads()) EXPECT_FALSE(pad.last_trigger);

  const std::vector<drum_pads::MissingPad> missing = pads.missing_file_pads();
  ASSERT_EQ(missing.size(), 2u);
  EXPECT_EQ(missing[0].index, 1u);
  EXPECT_EQ(missing[0].display_name, "gone.wav");
  EXPECT_EQ(missing[1].index, 2u);
  // Pad 2 was saved without a name, so the report falls back to a fixed text.
  EXPECT_EQ(missing[1].display_name, "Unknown");
  // The entry points at the pad inside pads and not at a copy, so pads must outlive the list.
  EXPECT_EQ(missing[1].pad, &pads.pad(2));
}

TEST_F(DrumPadsTest, SavedFormIsTheRestoredPathsAndNamesUnchanged) {
  std::array<state::SavedPad, drum_pads::kPadCount> saved{};
  saved[0] = {folder_ / "kick.wav", "Kick"};
  saved[9] = {folder_ / "gone.wav", std::nullopt};
  drum_pads::DrumPads pads = drum_pads::DrumPads::from_saved(saved);
  pads.pad(0).last_trigger = std::chrono::steady_clock::now();  // never saved

  EXPECT_EQ(pads.to_saved(), saved);
  // Empty slots are skipped and the order of the pads is kept. A path is listed even when its file
  // is gone.
  EXPECT_EQ(pads.paths(), (std::vector<stdfs::path>{folder_ / "kick.wav", folder_ / "gone.wav"}));
}

TEST_F(DrumPadsTest, AnyMetadataErrorCountsAsMissing) {
  // A path through a regular file cannot be looked up (ENOTDIR).
  EXPECT_FALSE(drum_pads::file_metadata_readable(folder_ / "kick.wav" / "inner.wav"));
  EXPECT_FALSE(drum_pads::file_metadata_readable(folder_ / "none.wav"));
  EXPECT_TRUE(drum_pads::file_metadata_readable(folder_ / "kick.wav"));

  std::array<state::SavedPad, drum_pads::kPadCount> saved{};
  saved[4] = {folder_ / "kick.wav", "kick"};
  // kick.wav exists, so the pad can be missing only because from_saved asked the function passed
  // in.
  const auto pads = drum_pads::DrumPads::from_saved(saved, [](const stdfs::path&) { return false; });
  EXPECT_TRUE(pads.pad(4).missing);
}

}  // namespace
