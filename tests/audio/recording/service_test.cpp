/*
 * Drives the recording service through whole takes on a null input device: arming with a trigger,
 * feeding buffers by hand, then stopping, keeping or dropping the take. Buffers wait in the input
 * until tick or stop_recording collects them, and tick also runs the triggers and the meters. Time
 * is an argument the tests move themselves, so count-ins, peak holds and durations come out exact.
 * A kept take is written below a temporary home folder. The last two tests check the waveform bins
 * and the file name without a service.
 */
#include "audio/recording/service.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

#include "analytics/service/service.hpp"
#include "audio/decode/decode.hpp"
#include "audio/recording/take_waveform.hpp"
#include "audio/recording/waveform_bins.hpp"
#include "support/analytics_recorder.hpp"
#include "support/null_input.hpp"
#include "support/temp_home.hpp"

namespace {

using namespace std::chrono_literals;
using audio::recording::RecorderMeters;
using audio::recording::RecordingEvent;
using audio::recording::RecordingService;
namespace events = audio::recording::events;
namespace states = audio::recording::states;
namespace trigger = audio::recording::trigger;

// A fixed 14:02 with the given second, so file names are known beforehand. std::tm counts years
// from 1900 and months from 0, so month 0 is the 01 in the name.
std::tm at_noon(int second) {
  std::tm tm{};
  tm.tm_year = 2025 - 1900;
  tm.tm_mon = 0;
  tm.tm_mday = 31;
  tm.tm_hour = 14;
  tm.tm_min = 2;
  tm.tm_sec = second;
  return tm;
}

// Member order matters: service_ is built from home_ and inputs_, so both must be declared before
// it, and they are destroyed after it.
class RecordingServiceTest : public ::testing::Test {
 protected:
  explicit RecordingServiceTest(std::vector<test_support::NullInputDevice> devices = {{"Pair", 2, 48'000},
                                                                                     {"Mic", 1, 44'100}})
      : inputs_(test_support::NullInputs::create(devices)),
        service_(home_.path() / "recordings", inputs_.devices()) {}

  // A buffer of `frames` frames at `value` on every channel of the open stream.
  void capture(std::size_t frames, float value) {
    // Reads the channel count from the open stream, so arm or ensure_input must have opened it
    // first. A failed assertion in here leaves only this helper; the test itself runs on.
    const std::uint16_t channels = inputs_.system->input_stream_config()->channels;
    ASSERT_TRUE(inputs_.system->capture(std::vector<float>(frames * channels, value)));
  }
  std::vector<RecordingEvent> tick() { return service_.tick(meters_, now_); }

  test_support::TempHome home_;
  test_support::NullInputs inputs_;
  RecordingService service_;
  RecorderMeters meters_;
  audio::recording::TimePoint now_{std::chrono::hours(100)};
};

using recording_Service = RecordingServiceTest;

TEST_F(recording_Service, ManualTakeStopsWithEveryArrivedBlockAndGoesToReview) {
  test_support::AnalyticsRecorder analytics;
  analytics::service::identify("user-1", "user@example.com");
  ASSERT_TRUE(service_.arm(trigger::Manual{}, now_));
  ASSERT_TRUE(std::holds_alternative<states::Recording>(service_.state()));
  capture(480, 0.25f);
  // Collects the first block; the second is left for stop_recording to fetch, so the take must
  // hold (480 + 240) × 2 = 1,440 samples.
  tick();
  // Blocks since the last tick still belong to the take.
  capture(240, 0.5f);
  now_ += 2s;
  const RecordingEvent stopped = service_.stop_recording(now_);
  EXPECT_TRUE(std::holds_alternative<events::StateChanged>(stopped));
  const auto* recorded = std::get_if<states::Recorded>(&service_.state());
  ASSERT_NE(recorded, nullptr);
  ASSERT_EQ(recorded->samples->size(), (480u + 240u) * 2);
  EXPECT_FLOAT_EQ(recorded->samples->back(), 0.5f);
  EXPECT_EQ(recorded->sample_rate, 48'000u);
  // Duration comes from the times passed to arm and stop_recording, not from the audio: the 720
  // frames last only 15 ms at 48 kHz.
  EXPECT_EQ(recorded->duration, 2s);
  EXPECT_THAT(analytics.track_lines(),
              ::testing::ElementsAre("audio_recording_started",
                                     R"(audio_recording_stopped {"duration_seconds":2.0,"sample_count":1440})"));
}

TEST_F(recording_Service, AMonoTakeBecomesStereoWithEqualSides) {
  ASSERT_TRUE(service_.reinit_with_device(std::string("Mic"), audio::input::DefaultChannels{}));
  EXPECT_EQ(service_.channels(), 1u);
  EXPECT_EQ(service_.pre_roll_capacity(), 22'050u);
  ASSERT_TRUE(service_.arm(trigger::Manual{}, now_));
  ASSERT_TRUE(inputs_.system->capture(std::vector<float>{0.1f, -0.2f, 0.3f}));
  // No tick has run, so stop_recording itself must collect the three samples before each is
  // doubled into a left and right pair.
  service_.stop_recording(now_);
  const auto& recorded = std::get<states::Recorded>(service_.state());
  EXPECT_THAT(*recorded.samples, ::testing::ElementsAre(0.1f, 0.1f, -0.2f, -0.2f, 0.3f, 0.3f));
  EXPECT_EQ(recorded.sample_rate, 44'100u);
}

TEST_F(recording_Service, StoppingAnEmptyTakeIsAnError) {
  ASSERT_TRUE(service_.arm(trigger::Manual{}, now_));
  const RecordingEvent stopped = service_.stop_recording(now_);
  EXPECT_EQ(std::get<events::Error>(stopped).text, "No audio captured");
  EXPECT_TRUE(std::holds_alternative<states::Idle>(service_.state()));
}

TEST_F(recording_Service, ThresholdKeepsHalfASecondOfPreRollAndFiresOnlyAboveIt) {
  ASSERT_TRUE(service_.arm(trigger::Threshold{0.3f}, now_));
  // Capacity is in interleaved samples: 0.5 s × 48,000 × 2 channels = 48,000.
  EXPECT_EQ(service_.pre_roll_capacity(), 48'000u);
  // 50,000 samples while armed: the newest 48,000 stay.
  capture(20'000, 0.1f);
  capture(5'000, 0.2f);
  EXPECT_TRUE(tick().empty());
  EXPECT_EQ(service_.pre_roll().size(), 48'000u);
  EXPECT_FLOAT_EQ(service_.pre_roll().back(), 0.2f);

  capture(10, 0.3f);  // equal is not above
  EXPECT_TRUE(tick().empty());
  capture(10, 0.31f);
  const std::vector<RecordingEvent> fired = tick();
  ASSERT_EQ(fired.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<events::StateChanged>(fired[0]));
  ASSERT_TRUE(std::holds_alternative<states::Recording>(service_.state()));
  // The pre-roll becomes the start of the take, with the block that fired it at the end; the size
  // stays at the capacity because the oldest samples made room.
  EXPECT_EQ(service_.take().size(), 48'000u);
  EXPECT_FLOAT_EQ(service_.take().back(), 0.31f);
}

// level() shows the last buffer only, so a trigger reading it at the tick would miss the hit. The
// service has to consider everything that arrived since the last tick.
TEST_F(recording_Service, AShortHitBetweenLevelReadsStillFiresTheThreshold) {
  ASSERT_TRUE(service_.arm(trigger::Threshold{0.05f}, now_));
  capture(64, 0.9f);   // the hit
  capture(64, 0.0f);   // the level read afterwards sees silence
  EXPECT_FLOAT_EQ(service_.input()->level(), 0.0f);
  const std::vector<RecordingEvent> fired = tick();
  ASSERT_EQ(fired.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<states::Recording>(service_.state()));
}

TEST_F(recording_Service, CountInOfThreeTicksTwoOneZeroThenStarts) {
  ASSERT_TRUE(service_.arm(trigger::CountIn{3}, now_));
  std::vector<std::string> seen;
  for (int i = 0; i < 60 && !std::holds_alternative<states::Recording>(service_.state()); ++i) {
    // Steps of 33 ms miss 500 ms: 15 ticks are 495 ms, too early, and the 16th beats at 528 ms.
    // The next interval counts from that tick, so the start comes at 3 × 528 = 1,584 ms and not at
    // 1,518 ms, the first tick past 1,500 ms.
    now_ += 33ms;
    for (const RecordingEvent& event : tick()) {
      if (const auto* count = std::get_if<events::CountIn>(&event)) seen.push_back(std::to_string(count->remaining));
      if (std::holds_alternative<events::StateChanged>(event)) seen.push_back("started");
    }
  }
  EXPECT_THAT(seen, ::testing::ElementsAre("2", "1", "0", "started"));
  // Each beat on the first tick at least 500 ms after the previous one.
  EXPECT_EQ(*service_.take_start() - (audio::recording::TimePoint{std::chrono::hours(100)}), 33ms * 16 * 3);
}

TEST_F(recording_Service, CountInOfZeroStartsAtTheFirstInterval) {
  ASSERT_TRUE(service_.arm(trigger::CountIn{0}, now_));
  // The interval includes its end: 499 ms is too early, and 500 ms fires both the 0 beat and the
  // start in one tick.
  now_ += 499ms;
  EXPECT_TRUE(tick().empty());
  now_ += 1ms;
  const std::vector<RecordingEvent> fired = tick();
  ASSERT_EQ(fired.size(), 2u);
  EXPECT_EQ(std::get<events::CountIn>(fired[0]).remaining, 0);
  EXPECT_TRUE(std::holds_alternative<states::Recording>(service_.state()));
}

TEST_F(recording_Service, MetersRiseAtOnceFallSmoothlyAndHoldThePeakForASecond) {
  ASSERT_TRUE(service_.ensure_input());
  meters_.level = 0.5f;
  capture(8, 0.2f);
  tick();
  // The fall covers 15% of the way to the new level in this tick: 0.5 − 0.15 × (0.5 − 0.2) =
  // 0.455. The rise below is taken over whole.
  EXPECT_NEAR(meters_.level, 0.455f, 1e-6);
  capture(8, 0.6f);
  tick();
  EXPECT_FLOAT_EQ(meters_.level, 0.6f);

  meters_ = {};
  capture(8, 0.8f);
  tick();
  const auto set_at = now_;
  capture(8, 0.1f);
  // Exactly one second later the peak still holds; it starts to fall on the tick after, from 0.8
  // to 0.78.
  now_ = set_at + 1s;
  tick();
  EXPECT_FLOAT_EQ(meters_.peak, 0.8f);
  now_ += 33ms;
  tick();
  EXPECT_FLOAT_EQ(meters_.peak, 0.78f);
  // The clock stands still here, so the fall goes by ticks and not by time. It ends at the current
  // 0.1 instead of going below it.
  for (int i = 0; i < 100; ++i) tick();
  EXPECT_FLOAT_EQ(meters_.peak, 0.1f);
}

TEST_F(recording_Service, WhileRecordingTheTickKeepsHistoryElapsedAndWaveform) {
  ASSERT_TRUE(service_.arm(trigger::Manual{}, now_));
  tick();
  EXPECT_EQ(meters_.take_waveform, std::vector<float>(512, 0.0f));
  // The history starts full, so adding entries must push old ones out to stay at 256.
  meters_.meter_history.assign(256, 0.5f);
  capture(4'800, 0.25f);
  now_ += 1500ms;
  tick();
  tick();
  EXPECT_EQ(meters_.meter_history.size(), 256u);
  EXPECT_FLOAT_EQ(meters_.meter_history.back(), 0.25f);
  EXPECT_FLOAT_EQ(meters_.elapsed, 1.5f);
  EXPECT_EQ(meters_.take_waveform, audio::recording::compute_waveform_bins(service_.take(), 512));
}

TEST_F(recording_Service, ArmingInReviewDropsTheTakeAndDisarmClearsEverything) {
  ASSERT_TRUE(service_.arm(trigger::Manual{}, now_));
  capture(100, 0.5f);
  service_.stop_recording(now_);
  ASSERT_TRUE(std::holds_alternative<states::Recorded>(service_.state()));
  // While Sync waits, the input is neither armed nor recording; arming with a threshold then turns
  // the first flag on without a disarm in between.
  ASSERT_TRUE(service_.arm(trigger::Sync{0}, now_));
  EXPECT_EQ(std::get<states::Sync>(service_.state()).loop_index, 0u);
  EXPECT_FALSE(service_.input()->armed());
  EXPECT_FALSE(service_.input()->recording());
  ASSERT_TRUE(service_.arm(trigger::Threshold{0.5f}, now_));
  EXPECT_TRUE(service_.input()->armed());
  service_.disarm();
  EXPECT_TRUE(std::holds_alternative<states::Idle>(service_.state()));
  EXPECT_FALSE(service_.input()->armed());
}

TEST_F(recording_Service, KeepWritesAStereoFileAndASecondTakeOfTheSameSecondGetsItsOwnName) {
  for (int take = 0; take < 2; ++take) {
    ASSERT_TRUE(service_.arm(trigger::Manual{}, now_));
    // Different levels tell the takes apart: reading 0.25 from the first file at the end would
    // mean the second take had overwritten it.
    capture(1'000, take == 0 ? 0.5f : 0.25f);
    service_.stop_recording(now_ + 1s);
    const RecordingEvent kept = service_.keep_take(at_noon(11));
    const auto* saved = std::get_if<events::Saved>(&kept);
    ASSERT_NE(saved, nullptr) << std::get<events::Error>(kept).text;
    EXPECT_EQ(saved->path.filename(), take == 0 ? "rec_2025-01-31_14-02-11.wav" : "rec_2025-01-31_14-02-11_2.wav");
    EXPECT_EQ(saved->audio.channels, 2);
    EXPECT_EQ(saved->audio.peaks->size(), 256u);
    EXPECT_EQ(saved->duration, 1s);
    EXPECT_TRUE(std::holds_alternative<states::Idle>(service_.state()));
  }
  // The first take is still the first take.
  auto first = audio::decode::decode_audio_file_with_mode(service_.recordings_dir() / "rec_2025-01-31_14-02-11.wav", 8,
                                                          nullptr, /*fast=*/true);
  ASSERT_TRUE(first) << first.error().message();
  EXPECT_EQ(first->channels, 2);
  EXPECT_NEAR(first->samples->front(), 0.5f, 1e-4);
}

TEST_F(recording_Service, AFolderThatCannotBeMadeOrAFileThatCannotBeWrittenKeepsTheTake) {
  test_support::AnalyticsRecorder analytics;
  {
    // A plain file where the folder should be makes creating the directory fail. The inner scope
    // closes it before the service tries.
    std::ofstream blocker(home_.path() / "recordings");
  }
  ASSERT_TRUE(service_.arm(trigger::Manual{}, now_));
  capture(100, 0.5f);
  service_.stop_recording(now_);
  const RecordingEvent failed = service_.keep_take(at_noon(0));
  EXPECT_THAT(std::get<events::Error>(failed).text,
              ::testing::StartsWith("Failed to create recordings directory: "));
  // The take survives the failure, so keep_take can be called again without recording anew, as
  // happens below.
  EXPECT_TRUE(std::holds_alternative<states::Recorded>(service_.state()));
  const auto exceptions = analytics.take_exceptions();
  ASSERT_EQ(exceptions.size(), 1u);
  EXPECT_EQ(exceptions[0].exception_type, "RecordingDirError");

  std::filesystem::remove(home_.path() / "recordings");
  std::filesystem::create_directories(home_.path() / "recordings" / "rec_2025-01-31_14-02-00.wav");
  // A folder of that name: the name is taken, the next one is free.
  const RecordingEvent next = service_.keep_take(at_noon(0));
  ASSERT_TRUE(std::holds_alternative<events::Saved>(next));
  EXPECT_EQ(std::get<events::Saved>(next).path.filename(), "rec_2025-01-31_14-02-00_2.wav");
}

TEST_F(recording_Service, ReinitIsRefusedWhileRecordingAndReopensTheSameDeviceAfterClosingIt) {
  ASSERT_TRUE(service_.ensure_input());
  EXPECT_EQ(service_.input()->device_name(), "Pair");
  // The null system holds one input stream at a time, like a hardware device:
  // the same device with other channels only opens after the old stream went.
  ASSERT_TRUE(service_.reinit_with_device(std::string("Pair"), audio::input::MonoChannel{2}));
  EXPECT_EQ(service_.channels(), 1u);
  EXPECT_EQ(inputs_.system->input_opens(), 2u);

  ASSERT_TRUE(service_.arm(trigger::Threshold{0.2f}, now_));
  inputs_.system->refuse_input("Pair");
  auto failed = service_.reinit_with_device(std::string("Pair"), audio::input::DefaultChannels{});
  ASSERT_FALSE(failed);
  inputs_.system->refuse_input("Pair", false);
  // Failed before the old one could come back; with the device refusing, the
  // old input is gone too, and a later open recovers.
  ASSERT_TRUE(service_.reinit_with_device(std::string("Pair"), audio::input::DefaultChannels{}));

  ASSERT_TRUE(service_.arm(trigger::Manual{}, now_));
  // Mic opens in another test, so the refusal here comes from the running take, and Pair stays the
  // input.
  auto refused = service_.reinit_with_device(std::string("Mic"), audio::input::DefaultChannels{});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "Cannot change device while recording");
  EXPECT_EQ(service_.input()->device_name(), "Pair");
}

TEST_F(recording_Service, AFailedSwitchToAnotherDeviceKeepsTheOldInput) {
  ASSERT_TRUE(service_.ensure_input());
  auto failed = service_.reinit_with_device(std::string("Nope"), audio::input::DefaultChannels{});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "input device 'Nope' not found");
  ASSERT_NE(service_.input(), nullptr);
  EXPECT_EQ(service_.input()->device_name(), "Pair");
}

TEST_F(recording_Service, AnUnpluggedDeviceStopsTheTakeGrowingAndStopKeepsWhatArrived) {
  test_support::AnalyticsRecorder analytics;
  ASSERT_TRUE(service_.arm(trigger::Manual{}, now_));
  capture(100, 0.5f);
  inputs_.system->disconnect_input();
  // Calls the null system directly, as the capture helper asserts success and an unplugged device
  // takes nothing.
  EXPECT_FALSE(inputs_.system->capture(std::vector<float>(8, 0.5f)));
  tick();
  // The second tick must not report the lost device again: one exception in all.
  tick();
  EXPECT_EQ(analytics.take_exceptions().size(), 1u);
  service_.stop_recording(now_);
  EXPECT_EQ(std::get<states::Recorded>(service_.state()).samples->size(), 200u);
}

TEST(recording_Waveform, IncrementalBinsEqualTheWholeTakeScanExactly) {
  std::mt19937 random(7);
  std::uniform_real_distribution<float> value(-1.2f, 1.2f);
  std::uniform_int_distribution<std::size_t> block(1, 5'000);
  std::vector<float> take;
  audio::recording::TakeWaveform waveform;
  for (int step = 0; step < 60; ++step) {
    std::vector<float> samples(block(random));
    for (float& s : samples) s = value(random);
    take.insert(take.end(), samples.begin(), samples.end());
    waveform.append(samples);
    // 0 is the empty request, 7 gives wide bins, 512 is the count the recorder's tick uses, and
    // 200,000 starts out far above the take's length, which is at most 5,000 samples after the
    // first block.
    for (const std::size_t bins : {std::size_t{0}, std::size_t{7}, std::size_t{512}, std::size_t{200'000}}) {
      ASSERT_EQ(waveform.bins(take, bins), audio::recording::compute_waveform_bins(take, bins))
          << take.size() << " samples, " << bins << " bins";
    }
  }
}

// Checks the name alone, with no folder involved: the _2 for a name already taken shows up only in
// what keep_take saves.
TEST(recording_Waveform, TakeFileNameUsesTheLocalTime) {
  EXPECT_EQ(audio::recording::take_file_name(at_noon(11)), "rec_2025-01-31_14-02-11.wav");
}

}  // namespace
