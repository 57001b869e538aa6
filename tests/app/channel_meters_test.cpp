// The interface tick's meter step: level sampling, peaks and their hold,
// loop-restart marks and the history column, on the fake clock and a
// scripted player.
#include "app/channel_meters.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "support/app_state_fixture.hpp"
#include "support/visualizer_fixtures.hpp"

namespace {

using namespace std::chrono_literals;
using app::channel_meters::update_channel_meters;

// Each test sets what the scripted player reports (playing flags, amplitudes, positions), moves
// the fake clock and calls update_channel_meters by hand, one call being one tick. The results are
// read back from the app state: levels and loop counts from ui, peaks from the mixer, marks and
// history from the output buffer. A tick does not move the clock, so several calls in a row happen
// at the same instant.
struct MeterRig {
  test_support::AppStateFixture fixture{test_support::scripted_player_options()};
  app::AppState& state() { return fixture.state(); }
  test_support::ScriptedPlayer& player() { return *test_support::scripted_player(state()); }
  void advance(std::chrono::milliseconds by) { fixture.fake_clock()->advance(by); }
  // Pad 0 loops a 2.0 s sample (88,200 frames at 44.1 kHz).
  void looping_pad(std::size_t frames = 88200) {
    // One path links the pad, its loop mode and its decoded audio; with another path in any of
    // them the pad would not count as this loop.
    const std::filesystem::path path = "/samples/loop.wav";
    state().services.drum_pads.pad(0).path = path;
    state().services.sample_types.set_loop_mode(path, true);
    state().services.playback->insert_decoded(path, test_support::constant_audio(path, frames, 0.1f));
    player().pad_playing[0] = true;
  }
};

TEST(AppChannelMeters, LevelsRefreshAtMostEvery50Ms) {
  MeterRig rig;
  rig.advance(1000ms);
  rig.player().pad_playing[3] = true;
  rig.player().amplitudes[3] = 0.4f;
  update_channel_meters(rig.state());
  EXPECT_EQ(rig.state().ui.pad_levels[3], 0.4f);
  rig.player().amplitudes[3] = 0.6f;
  rig.advance(33ms);
  update_channel_meters(rig.state());
  EXPECT_EQ(rig.state().ui.pad_levels[3], 0.4f);  // 33 ms: kept
  rig.advance(33ms);
  update_channel_meters(rig.state());
  EXPECT_EQ(rig.state().ui.pad_levels[3], 0.6f);  // 66 ms after the first refresh
  // Only 10 ms after the last refresh, so well inside the 50 ms limit: the limit holds back new
  // levels, not the clearing of a stopped pad.
  rig.player().pad_playing[3] = false;
  rig.advance(10ms);
  update_channel_meters(rig.state());
  EXPECT_FALSE(rig.state().ui.pad_levels[3].has_value());  // stopped: absent at once
}

TEST(AppChannelMeters, PeaksHoldForTwoSeconds) {
  MeterRig rig;
  rig.advance(1000ms);
  rig.player().pad_playing[1] = true;
  rig.player().amplitudes[1] = 0.8f;
  update_channel_meters(rig.state());
  // Read before the clock moves again, so it equals the time the tick saw.
  const auto peak_at = rig.state().now();
  EXPECT_EQ(rig.state().services.mixer.peak_levels[1], 0.8f);
  EXPECT_EQ(rig.state().services.mixer.peak_times[1], peak_at);
  rig.player().amplitudes[1] = 0.5f;  // lower: the peak stays
  rig.advance(1999ms);
  update_channel_meters(rig.state());
  EXPECT_EQ(rig.state().services.mixer.peak_levels[1], 0.8f);
  rig.advance(1ms);
  update_channel_meters(rig.state());
  // The tick at t + 2 s clears it; the level sampled in the same tick (0.5)
  // set a new peak first only if higher, so the hold ends here.
  EXPECT_EQ(rig.state().services.mixer.peak_levels[1], 0.0f);
  EXPECT_FALSE(rig.state().services.mixer.peak_times[1].has_value());
}

TEST(AppChannelMeters, LoopRestartMarks) {
  struct Case {
    std::string name;
    double position_s;
    float pitch;
    std::uint32_t count;
  };
  // The unpitched pass lasts 2.0 s, so 4.1 s hold two restarts and 1.9 s none. At pitch -0.5 a
  // pass must last over 2.05 s, as only one restart fits.
  for (const Case& c : std::vector<Case>{{"plain", 4.1, 0.0f, 2},
                                         {"pitched up", 4.1, 0.2f, 2},
                                         {"slowed down", 4.1, -0.5f, 1},
                                         {"first pass", 1.9, 0.0f, 0}}) {
    MeterRig rig;
    rig.looping_pad();
    rig.state().services.mixer.channels[0].pitch = c.pitch;
    rig.player().positions[0] = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(c.position_s));
    update_channel_meters(rig.state());
    EXPECT_EQ(rig.state().ui.loop_cycle_counts[0], c.count) << c.name;
    // The first tick sees both restarts at once and must add a mark for each, not one per tick.
    EXPECT_EQ(rig.state().services.output_buffer.cycle_marks[0].size(), c.count) << c.name;
  }
}

TEST(AppChannelMeters, OneFrameCycleAddsAtMostAQueueOfMarks) {
  MeterRig rig;
  rig.looping_pad(1);
  // A pass is 1/44,100 s here, so 48 h make 172,800 x 44,100 = 7,620,480,000 passes, more than 32
  // bits can hold.
  rig.player().positions[0] = std::chrono::hours(48);  // past 2^32 cycles
  update_channel_meters(rig.state());
  // The count stops at its maximum; wrapped round, it would read 3,325,512,704.
  EXPECT_EQ(rig.state().ui.loop_cycle_counts[0], std::numeric_limits<std::uint32_t>::max());
  EXPECT_EQ(rig.state().services.output_buffer.cycle_marks[0].size(), mixer::MarkQueue::kCapacity);
}

TEST(AppChannelMeters, LoopCountResetsAndSkips) {
  MeterRig rig;
  rig.looping_pad();
  rig.player().positions[0] = 4100ms;
  update_channel_meters(rig.state());
  EXPECT_EQ(rig.state().ui.loop_cycle_counts[0], 2u);
  rig.player().positions[0] = std::nullopt;  // no position: kept
  update_channel_meters(rig.state());
  EXPECT_EQ(rig.state().ui.loop_cycle_counts[0], 2u);
  // The position is still absent here, so turning the loop off resets the count even when the
  // player reports none.
  rig.state().services.sample_types.set_loop_mode("/samples/loop.wav", false);  // not a loop: 0
  update_channel_meters(rig.state());
  EXPECT_EQ(rig.state().ui.loop_cycle_counts[0], 0u);
}

TEST(AppChannelMeters, HistoryColumnEveryTick) {
  MeterRig rig;
  rig.player().pad_playing[2] = true;
  rig.player().amplitudes[2] = 0.7f;
  rig.player().duck_reductions[2] = 0.25f;
  rig.advance(100ms);
  update_channel_meters(rig.state());
  // A reference, so the checks after the loop below see the later ticks too.
  const mixer::ChannelOutputBuffer& history = rig.state().services.output_buffer;
  EXPECT_EQ(history.tick_count, 1u);
  EXPECT_EQ(history.write_index, 1u);
  EXPECT_EQ(history.levels[2][0], 0.7f);
  EXPECT_EQ(history.duck_reductions[2][0], 0.25f);
  // A silent pad gets a 0 in the same column, which keeps the pads' histories aligned.
  EXPECT_EQ(history.levels[1][0], 0.0f);
  EXPECT_EQ(rig.player().cleanups, 1u);
  // With the first tick this makes 240 columns: the write index wraps to 0 while the tick count
  // runs on. The clock stands still, so columns follow calls, not time.
  for (int i = 0; i < 239; ++i) update_channel_meters(rig.state());
  EXPECT_EQ(history.write_index, 0u);
  EXPECT_EQ(history.tick_count, 240u);
}

TEST(AppChannelMeters, WithoutAPlayerEverythingIsZero) {
  test_support::AppStateFixture fixture;
  app::AppState& state = fixture.state();
  // Leftovers from earlier playback, set so that the tick has something to clear.
  state.ui.pad_levels[0] = 0.5f;
  state.ui.playing_chop = 2;
  update_channel_meters(state);
  EXPECT_FALSE(state.ui.pad_levels[0].has_value());
  EXPECT_FALSE(state.ui.playing_chop.has_value());
  EXPECT_EQ(state.services.output_buffer.levels[0][0], 0.0f);
  // The history moves on by a column of zeros even without a player.
  EXPECT_EQ(state.services.output_buffer.tick_count, 1u);
}

}  // namespace
