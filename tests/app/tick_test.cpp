// The interface tick's own steps with a fake clock and a recording player.
#include "app/tick.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "app/playback_rig.hpp"
#include "support/fake_clock.hpp"

namespace {

using namespace std::chrono_literals;

// At zoom 4 the window shows 1/4 = 0.25 of the file, and the expected values put the margin at a
// tenth of that, 0.025. From offset 0.5 the playhead may thus move between 0.525 and 0.725 without
// scrolling. At 0.52 the offset becomes 0.52 − 0.025 = 0.495; at 0.74 it becomes 0.74 − 0.225 =
// 0.515.
TEST(app_tick, KeepVisibleMovesTheWindowOnlyPastItsMargins) {
  struct Case {
    double playhead, zoom, offset, expected;
  };
  const Case cases[] = {
      {0.52, 4.0, 0.5, 0.495},  // below offset + margin: margin before it
      {0.74, 4.0, 0.5, 0.515},  // above the window's end less the margin
      {0.6, 4.0, 0.5, 0.5},     // inside: unchanged
      {0.01, 4.0, 0.5, 0.0},    // not below 0
      {0.99, 4.0, 0.5, 0.75},   // not beyond 1 − visible
      {0.5, 1.0, 0.0, 0.0},     // the whole file is visible
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.playhead << " at zoom " << c.zoom << " offset " << c.offset);
    EXPECT_NEAR(app::tick::keep_visible(c.playhead, c.zoom, c.offset), c.expected, 1e-12);
  }
  EXPECT_EQ(app::tick::keep_visible(std::numeric_limits<double>::infinity(), 4.0, 0.5), 0.75)
      << "a position that yields no number gives 1 − visible";
}

class TickTest : public ::testing::Test {
 protected:
  // Must stay ahead of fixture_, whose initialiser takes its options from this rig; the reverse
  // order of destruction also keeps the rig alive until the state is gone.
  app_test::PlaybackRig rig_;
  test_support::AppStateFixture fixture_{rig_.fixture_options()};
  app::AppState& state() { return fixture_.state(); }
  test_support::FakeClock& clock() { return *fixture_.fake_clock(); }
};

TEST_F(TickTest, CountsTicksAndDropsANotificationOnceItsTimeHasPassed) {
  state().ui.set_notification("hello", state().now(), app::NotificationDuration::of_seconds(8));
  clock().advance(7990ms);
  state().on_tick();
  EXPECT_TRUE(state().ui.notification);
  // This brings the clock to exactly 8000 ms, so the notification is already gone at its limit and
  // not only after it.
  clock().advance(10ms);
  state().on_tick();
  EXPECT_FALSE(state().ui.notification);
  EXPECT_EQ(state().ui.tick_count, 2u);

  state().ui.set_notification("stays", state().now(), app::NotificationDuration::until_replaced());
  // Some fifty years pass at once on the fake clock, far beyond any timed duration.
  clock().advance(std::chrono::hours(24 * 365 * 50));
  state().on_tick();
  EXPECT_TRUE(state().ui.notification) << "until replaced never expires";
}

TEST_F(TickTest, TheFirstStreamErrorIsAnnouncedOnce) {
  // A tick with no errors counted comes first, so the notification below can only come from the
  // count going from 0 to 1.
  state().on_tick();
  EXPECT_FALSE(state().ui.notification);
  rig_.player->health.stream_error_count = 1;
  state().on_tick();
  ASSERT_TRUE(state().ui.notification);
  EXPECT_EQ(state().ui.notification->text, "Audio device error — no sound output. Check your audio settings.");
  EXPECT_EQ(state().ui.notification->duration, app::NotificationDuration::of_seconds(8));

  // Removed by hand, because a leftover notification would look the same as a renewed one.
  state().ui.notification.reset();
  rig_.player->health.stream_error_count = 5;
  state().on_tick();
  EXPECT_FALSE(state().ui.notification) << "later errors do not renew it";
  // The count shown in the interface still follows the player even when nothing is announced.
  EXPECT_EQ(state().ui.audio_health.stream_error_count, 5u);
}

// A missing player is not treated as a stream error: the health stays at its default value, so the
// count never leaves zero.
TEST(app_tick_without_player, NoPlayerNeverShowsTheDeviceError) {
  app_test::PlaybackRig rig;
  rig.with_player = false;
  test_support::AppStateFixture fixture(rig.fixture_options());
  fixture.state().on_tick();
  EXPECT_FALSE(fixture.state().ui.notification);
  EXPECT_EQ(fixture.state().ui.audio_health, audio::player::AudioHealth{});
}

// Sets up a trim view in the middle of playback, with the player previewing the same path. The
// file is 44,100 frames or one second long and its trim starts at frame 4410, a tenth of the way
// in. Zoom 4 and scroll 0.5 show the part from 0.5 to 0.75.
class TrimFollowTest : public TickTest {
 protected:
  void SetUp() override {
    path_ = fixture_.browser_folder() / "loop.wav";
    state().services.playback->insert_decoded(path_, playback_test::synthetic_audio(path_, 44100));
    state().services.sample_types.entry_for_change(path_).trim_points = trim::TrimPoints{4410, std::nullopt};
    app::TrimViewState view;
    view.path = path_;
    view.total_frames = 44100;
    view.duration_secs = 1.0f;
    view.zoom = 4.0f;
    view.scroll = 0.5f;
    view.playing = true;
    state().ui.trim_view = view;
    rig_.player->preview_path = path_;
    rig_.player->preview_playing = true;
  }
  // Needs ui.trim_view to hold a value, which SetUp ensures; the reference lets a test change the
  // view the next tick works on.
  app::TrimViewState& view() { return *state().ui.trim_view; }
  std::filesystem::path path_;
};

TEST_F(TrimFollowTest, ThePlayheadFollowsPlaybackAndStaysInView) {
  // The player's position counts from the trim start, not from the start of the file. The
  // resulting 0.52 lies inside the window's left margin, so the scroll moves to 0.495 as well.
  rig_.player->preview_position = 420ms;  // trim start 0.1 s + 0.42 s = 0.52 of the file
  state().on_tick();
  EXPECT_NEAR(view().cursor, 0.52f, 1e-6);
  EXPECT_NEAR(view().scroll, 0.495f, 1e-6);
  EXPECT_TRUE(view().playing);
}

TEST_F(TrimFollowTest, ALoopingViewStartsAgainFromTheTrimStart) {
  view().looping = true;
  // A one-time start at frame 30,000, about 0.68 of the file. The restart must drop it, or each
  // round of the loop would begin there instead of at frame 4410.
  view().play_start = 30000;
  // The view still says it is playing while the player has stopped; that difference is how the
  // tick learns that the preview reached its end.
  rig_.player->preview_playing = false;
  state().on_tick();
  ASSERT_EQ(rig_.player->previews.size(), 1u);
  EXPECT_TRUE(rig_.player->preview_looped);
  EXPECT_EQ(rig_.player->preview_trim, (trim::TrimPoints{4410, std::nullopt}))
      << "the restart plays the trim range, not the override start";
  EXPECT_FALSE(view().play_start);
  EXPECT_TRUE(view().playing);
  // Frame 4410 of 44,100: the cursor is back at the trim start in the same tick as the restart.
  EXPECT_NEAR(view().cursor, 0.1f, 1e-6);
}

TEST_F(TrimFollowTest, AViewThatDoesNotLoopStopsWhenTheFileEnds) {
  // Set so the test can show that the one-time start is cleared on a plain stop too, and does not
  // carry over to the next play.
  view().play_start = 30000;
  rig_.player->preview_playing = false;
  state().on_tick();
  EXPECT_FALSE(view().playing);
  EXPECT_FALSE(view().play_start);
  EXPECT_TRUE(rig_.player->previews.empty());
}

// With no player the looping view cannot start again. It must then stop playing, or each later
// tick would find it in the same state, and the status text stays empty.
TEST(app_trim_follow_without_player, AFailedRestartStopsTheViewSilently) {
  app_test::PlaybackRig rig;
  rig.with_player = false;
  test_support::AppStateFixture fixture(rig.fixture_options());
  app::TrimViewState view;
  view.path = fixture.browser_folder() / "loop.wav";
  view.playing = true;
  view.looping = true;
  fixture.state().ui.trim_view = view;
  fixture.state().on_tick();
  EXPECT_FALSE(fixture.state().ui.trim_view->playing);
  EXPECT_TRUE(fixture.state().ui.status.empty());
}

}  // namespace
