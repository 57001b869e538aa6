/*
 * Plays a sample file through play_path_internal and checks the status line, the pending preview
 * and what the player was given. A file that is already decoded plays at once, while any other is
 * remembered and decoded in the background, so those tests wait for the work to finish before they
 * look at the player.
 */
#include "app/handlers/util.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "app/handlers/modals/search_fixture.hpp"

namespace {

namespace stdfs = std::filesystem;

class PlayPathInternal : public search_test::SearchAppTest {
 protected:
  // Built from root_, which the base class has ready before this member is initialised.
  stdfs::path file_ = root_ / "Loops" / "kick loop.wav";

  void play(bool preview) { app::handlers::util::play_path_internal(file_, state().ui, state().services, preview); }
};

TEST_F(PlayPathInternal, AFileNotDecodedYetWaitsForItsDecode) {
  play(/*preview=*/true);
  EXPECT_EQ(state().ui.status, "decoding…");
  ASSERT_TRUE(playback().pending_preview_path());
  EXPECT_EQ(*playback().pending_preview_path(), file_);
  wait_until_idle();
  EXPECT_EQ(player_->previews, (std::vector<stdfs::path>{file_}));
  EXPECT_FALSE(player_->preview_looped);
}

TEST_F(PlayPathInternal, ThePreviewFlagChoosesTheDecodeMode) {
  play(/*preview=*/true);
  wait_until_idle();
  EXPECT_EQ(script_.modes(file_), (std::vector<playback::DecodeMode>{playback::DecodeMode::Fast}));
  // A second file is needed: the first is decoded by now and would play without a new decode, so
  // no mode would be recorded.
  const stdfs::path other = root_ / "Drums" / "Kick.wav";
  app::handlers::util::play_path_internal(other, state().ui, state().services, /*preview=*/false);
  wait_until_idle();
  EXPECT_EQ(script_.modes(other), (std::vector<playback::DecodeMode>{playback::DecodeMode::Full}));
}

TEST_F(PlayPathInternal, ADecodedFilePlaysAtOnceWithItsLoopModeAndTrim) {
  // With the audio put in by hand there is no decode to wait for, so the checks follow each play
  // directly.
  playback().insert_decoded(file_, playback_test::synthetic_audio(file_));
  play(/*preview=*/false);
  EXPECT_EQ(state().ui.status, "playing");
  EXPECT_EQ(player_->previews, (std::vector<stdfs::path>{file_}));

  player_->stop();
  state().services.sample_types.set_loop_mode(file_, true);
  state().services.sample_types.entry_for_change(file_).trim_points = trim::TrimPoints{100, 2000};
  play(/*preview=*/true);
  EXPECT_EQ(state().ui.status, "playing (loop)");
  EXPECT_TRUE(player_->preview_looped);
  ASSERT_TRUE(player_->preview_trim);
  EXPECT_EQ(*player_->preview_trim, (trim::TrimPoints{100, 2000}));
}

TEST_F(PlayPathInternal, WithoutAnOutputPlayerNothingIsQueued) {
  // Builds the app again without a player; the checks then make sure that no decode was started
  // either.
  build(root_, /*with_player=*/false);
  play(/*preview=*/true);
  EXPECT_EQ(state().ui.status, "audio: output device unavailable");
  EXPECT_FALSE(playback().pending_preview_path());
  EXPECT_FALSE(playback().is_decode_in_flight(file_));
}

}  // namespace
