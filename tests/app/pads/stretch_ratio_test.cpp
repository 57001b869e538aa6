// The tempo sync of pads: the stretch ratio to the master cycle, the
// nearest sync multiple and the auto-sync of a detected loop.
#include "app/pads/stretch_ratio.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "app/pads.hpp"
#include "app/pads/auto_sync.hpp"
#include "app/transport_fixture.hpp"
#include "logging/capture.hpp"

namespace {

using mixer::SyncMultiple;

// Checks how pads are fitted to the master cycle: the stretch ratio, the nearest sync multiple,
// the auto-sync of a detected loop and the ideal multiple of a sample. The fixture makes the
// master by recording through the manager, and decoded_of supplies a sample with just a rate and a
// duration. The expected ratios follow cycle length times multiple, divided by the length that
// plays, times one plus the pitch. Most checks need master_of first, and some run before it to
// show what happens without a master.
audio::decode::DecodedAudio decoded_of(double seconds, std::uint32_t rate = 44'100) {
  audio::decode::DecodedAudio audio;
  audio.sample_rate = rate;
  // The cast cuts to whole nanoseconds, which is one reason why the ratios are compared with a
  // tolerance.
  audio.duration = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(seconds));
  return audio;
}

// A master cycle of one second at 44.1 kHz.
class app_pads_stretch_ratio : public transport_test::TransportFixture {
 protected:
  // Records on channel 0 and requires that length to become the default cycle: 44,100 frames are
  // one second, 88,200 are two.
  void master_of(std::uint64_t frames) {
    ASSERT_TRUE(manager().arm(0));
    manager().start_armed_recording(0);
    advance_frames(frames);
    ASSERT_EQ(manager().stop_recording(0), 0u);
    ASSERT_EQ(manager().default_cycle_length(), frames);
  }
  mixer::ChannelMix& channel(std::size_t index) { return state().services.mixer.channels[index]; }
  // A null audio means that the sample has not been decoded.
  std::optional<float> ratio(std::size_t pad, const audio::decode::DecodedAudio* audio,
                             std::optional<trim::TrimPoints> trim = std::nullopt) {
    return app::pads::stretch_ratio_for(pad, audio, trim, manager(), state().services.mixer);
  }
};

TEST_F(app_pads_stretch_ratio, a_ratio_only_outside_the_one_percent_band) {
  master_of(44'100);
  channel(0).sync = SyncMultiple::X1;
  // 1 / 0.995 is about 1.005, inside the band, so no stretch is asked for.
  const auto almost = decoded_of(0.995);
  EXPECT_FALSE(ratio(0, &almost));
  // 1 / 0.98 is about 1.0204, outside the band.
  const auto shorter = decoded_of(0.98);
  ASSERT_TRUE(ratio(0, &shorter));
  EXPECT_NEAR(*ratio(0, &shorter), 1.0204f, 1e-4f);
  // The length now fits exactly, so the ratio of 1.1 comes from the pitch alone.
  channel(0).pitch = 0.1f;
  const auto exact = decoded_of(1.0);
  EXPECT_NEAR(*ratio(0, &exact), 1.1f, 1e-6f);
}

TEST_F(app_pads_stretch_ratio, no_ratio_without_sync_master_decode_or_duration) {
  const auto audio = decoded_of(0.5);
  // Each check below lacks one thing while the rest is in place, so a wrong result points at its
  // cause.
  channel(0).sync = SyncMultiple::X1;
  EXPECT_FALSE(ratio(0, &audio)) << "no master";
  master_of(44'100);
  EXPECT_FALSE(ratio(0, nullptr)) << "not decoded";
  channel(0).sync = SyncMultiple::Off;
  EXPECT_FALSE(ratio(0, &audio)) << "sync off";
  channel(0).sync = SyncMultiple::X1;
  // The start lies after the end, so there is no length to divide by.
  EXPECT_FALSE(ratio(0, &audio, trim::TrimPoints{30'000, 20'000})) << "a trim that plays nothing";
  channel(0).pitch = std::numeric_limits<float>::quiet_NaN();
  EXPECT_FALSE(ratio(0, &audio)) << "not finite";
}

TEST_F(app_pads_stretch_ratio, pads_above_nine_use_channel_nine_and_trims_shorten_the_sample) {
  master_of(44'100);
  channel(9).sync = SyncMultiple::X4;
  const auto audio = decoded_of(2.0);
  // Only channel 9 has a sync, so pad 12 must be using it: 4 x 1 s / 2 s = 2. The trims below play
  // 22,050 frames, or 0.5 s, giving 4 / 0.5 = 8, and then the last second, giving 4.
  EXPECT_NEAR(*ratio(12, &audio), 2.0f, 1e-6f);
  // Frames 11,025 to 33,075 of the file: half a second.
  EXPECT_NEAR(*ratio(9, &audio, trim::TrimPoints{11'025, 33'075}), 8.0f, 1e-5f);
  // From frame 44,100 to the end: one second.
  EXPECT_NEAR(*ratio(9, &audio, trim::TrimPoints{44'100, std::nullopt}), 4.0f, 1e-5f);
}

TEST(app_pads_sync_multiple, the_nearest_multiple_by_its_logarithm) {
  struct Case {
    float ratio;
    SyncMultiple expected;
  };
  // Between 1 and 2 the border is the square root of 2, about 1.414, and not 1.5. Likewise 0.7
  // lies just under 0.707 and goes to one half. Values beyond the ends take the end multiple, and
  // zero, negative and NaN ratios take the smallest.
  for (const Case& c : std::vector<Case>{{2.0f, SyncMultiple::X2},
                                         {1.41f, SyncMultiple::X1},
                                         {std::sqrt(2.0f), SyncMultiple::X1},  // the smaller on a tie
                                         {0.7f, SyncMultiple::X0_5},
                                         {100.0f, SyncMultiple::X16},
                                         {0.0f, SyncMultiple::X0_0625},
                                         {-3.0f, SyncMultiple::X0_0625},
                                         {std::numeric_limits<float>::quiet_NaN(), SyncMultiple::X0_0625}}) {
    EXPECT_EQ(app::pads::nearest_sync_multiple(c.ratio), c.expected) << c.ratio;
  }
}

TEST_F(app_pads_stretch_ratio, a_detected_loop_syncs_the_pads_that_hold_it) {
  const std::filesystem::path loop = "/samples/loop_120.wav";
  // The doubled slash spells the same path differently, so pads must be matched by path and not by
  // text.
  state().services.drum_pads.pad(3).path = "/samples//loop_120.wav";
  state().services.drum_pads.pad(5).path = "/samples/other.wav";
  // 120 BPM and two bars: eight beats of half a second make the 4.0 s named in the log line below.
  audio::loop_detect::LoopAnalysis analysis{true, 0.95f, 120.0, 2, 1.0f};
  EXPECT_FALSE(app::pads::sync_pads_to_master_loop(state().services, loop, analysis)) << "no master";
  EXPECT_EQ(channel(3).sync, SyncMultiple::Off);

  // A master of two seconds: 4.0 / 2.0 = 2, hence X2 for pad 3.
  master_of(88'200);
  logging::CaptureSink logs;
  EXPECT_TRUE(app::pads::sync_pads_to_master_loop(state().services, loop, analysis));
  EXPECT_EQ(channel(3).sync, SyncMultiple::X2);
  EXPECT_EQ(channel(5).sync, SyncMultiple::Off);
  EXPECT_TRUE(logs.has(logging::Level::Info, "Auto-sync pad 3: sync=2x (sample 120BPM 2bar 4.0s, clock 2.0s)"));

  // Without a tempo the pads keep their sync, and the pre-stretch is still due.
  channel(3).sync = SyncMultiple::X4;
  EXPECT_TRUE(app::pads::sync_pads_to_master_loop(state().services, loop, {true, 0.8f, std::nullopt, 2, 0.0f}));
  EXPECT_EQ(channel(3).sync, SyncMultiple::X4);
  // There is a master and a tempo, but no pad holds this file, so nothing is due.
  EXPECT_FALSE(app::pads::sync_pads_to_master_loop(state().services, "/samples/none.wav", analysis));
}

// The ideal multiple of a pad's sample: its (trimmed) length against the
// master cycle.
class app_pads_ideal_sync : public app_pads_stretch_ratio {
 protected:
  // Sets the pad's path and stores the decoded sample under that same path; the lookup needs both.
  // The table test calls this again with one path and relies on the new length taking over.
  void pad_with(std::size_t index, const std::filesystem::path& path, double seconds) {
    state().services.drum_pads.pad(index).path = path;
    state().services.playback->insert_decoded(path, decoded_of(seconds));
  }
  // Gives a reference into the stored entry, so a test can assign a trim in place.
  std::optional<trim::TrimPoints>& trim_of(const std::filesystem::path& path) {
    return state().services.sample_types.entry_for_change(path).trim_points;
  }
  SyncMultiple sync(std::size_t index) { return app::pads::calculate_ideal_sync(index, state()); }
};

TEST_F(app_pads_ideal_sync, the_multiple_nearest_by_its_logarithm) {
  master_of(44'100);  // one second
  struct Case {
    double seconds;
    SyncMultiple expected;
  };
  // With a master of one second the seconds are the ratio itself: 0.26 goes to a quarter, 40 is
  // held at 16 and 0.001 at a sixteenth.
  for (const Case& c : std::vector<Case>{{2.0, SyncMultiple::X2},
                                         {1.41, SyncMultiple::X1},
                                         {0.26, SyncMultiple::X0_25},
                                         {40.0, SyncMultiple::X16},
                                         {0.001, SyncMultiple::X0_0625}}) {
    pad_with(3, "/kit/loop.wav", c.seconds);
    EXPECT_EQ(sync(3), c.expected) << c.seconds;
  }
}

TEST_F(app_pads_ideal_sync, the_trimmed_part_counts) {
  master_of(44'100);
  pad_with(1, "/kit/long.wav", 4.0);
  EXPECT_EQ(sync(1), SyncMultiple::X4);
  // 88,200 frames are two of the four seconds, so the multiple falls from 4 to 2.
  trim_of("/kit/long.wav") = trim::TrimPoints{0, 88'200};
  EXPECT_EQ(sync(1), SyncMultiple::X2);
  trim_of("/kit/long.wav") = trim::TrimPoints{88'200, 44'100};
  EXPECT_EQ(sync(1), SyncMultiple::X1) << "an inverted trim plays nothing";
}

TEST_F(app_pads_ideal_sync, one_times_without_what_it_needs) {
  pad_with(1, "/kit/loop.wav", 2.0);
  EXPECT_EQ(sync(1), SyncMultiple::X1) << "no master";
  master_of(44'100);
  // The same pad gives 2 once there is a master, so the sample was not what was lacking before.
  EXPECT_EQ(sync(1), SyncMultiple::X2);
  EXPECT_EQ(sync(2), SyncMultiple::X1) << "an empty pad";
  // Pad 10 gets the default here, whereas stretch_ratio_for lets pads above nine use channel 9.
  EXPECT_EQ(sync(10), SyncMultiple::X1) << "a pad above nine";
  state().services.drum_pads.pad(2).path = "/kit/not-decoded.wav";
  EXPECT_EQ(sync(2), SyncMultiple::X1) << "not decoded";
  pad_with(4, "/kit/empty.wav", 0.0);
  // Zero length gives the default of 1, unlike a tiny length such as 0.001 s, which gives a
  // sixteenth.
  EXPECT_EQ(sync(4), SyncMultiple::X1) << "no duration";
}

}  // namespace
