/*
 * Feeds made-up device frames to an AudioInput through a null sound system and checks what comes
 * out. A test opens an input, passes a buffer to capture(), then reads level() and takes the
 * samples with drain(). Samples are queued in blocks from a fixed pool, and only while the armed
 * or recording flag is set, so a test that expects samples sets a flag first. Blocks go back to
 * the pool when they are drained. The selection helpers are tested on their own, without a device.
 */
#include "audio/input/audio_input.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "support/alloc_counter.hpp"
#include "support/analytics_recorder.hpp"
#include "support/null_input.hpp"

namespace {

using audio::input::AudioInput;
using audio::input::ChannelSelection;
using audio::input::DefaultChannels;
using audio::input::MonoChannel;
using audio::input::StereoChannels;
using ::testing::ElementsAre;

TEST(audio_input_Selection, TextsOptionsAndClamping) {
  EXPECT_EQ(audio::input::display(DefaultChannels{}), "Default");
  EXPECT_EQ(audio::input::display(MonoChannel{2}), "Mono 2");
  EXPECT_EQ(audio::input::display(StereoChannels{3, 4}), "Stereo 3-4");
  EXPECT_EQ(audio::input::debug_form(DefaultChannels{}), "Default");
  EXPECT_EQ(audio::input::debug_form(MonoChannel{2}), "Mono(2)");
  EXPECT_EQ(audio::input::debug_form(StereoChannels{3, 4}), "Stereo(3, 4)");

  EXPECT_THAT(audio::input::options_for_channels(0), ElementsAre(ChannelSelection{DefaultChannels{}}));
  EXPECT_THAT(audio::input::options_for_channels(1), ElementsAre(ChannelSelection{DefaultChannels{}},
                                                                 ChannelSelection{MonoChannel{1}}));
  EXPECT_THAT(audio::input::options_for_channels(3),
              ElementsAre(ChannelSelection{DefaultChannels{}}, ChannelSelection{MonoChannel{1}},
                          ChannelSelection{MonoChannel{2}}, ChannelSelection{MonoChannel{3}},
                          ChannelSelection{StereoChannels{1, 2}}));
  // Default, four mono channels and two pairs make 7. Pairs do not overlap: the three-channel list
  // above has 1-2 but no 2-3.
  EXPECT_EQ(audio::input::options_for_channels(4).size(), 7u);

  struct Case {
    ChannelSelection asked;
    std::uint16_t channels;
    ChannelSelection clamped;
  };
  // Channel numbers count from 1, so 0 rises to 1 and 9 on four channels falls to 4. The sides of
  // a pair are clamped separately, which turns 3-4 on two channels into 2-2. A device without
  // channels leaves nothing to clamp to and gives Default.
  const Case kCases[] = {
      {StereoChannels{3, 4}, 2, StereoChannels{2, 2}},
      {MonoChannel{0}, 4, MonoChannel{1}},
      {MonoChannel{9}, 4, MonoChannel{4}},
      {StereoChannels{1, 2}, 0, DefaultChannels{}},
      {DefaultChannels{}, 6, DefaultChannels{}},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(audio::input::clamp_to_device(c.asked, c.channels), c.clamped) << audio::input::debug_form(c.asked);
  }
  // The result must stay inside a frame: 7 on four channels gives 3, the last offset, and a device
  // with no channels gives 0 instead of wrapping around.
  EXPECT_EQ(audio::input::channel_index(0, 4), 0);
  EXPECT_EQ(audio::input::channel_index(7, 4), 3);
  EXPECT_EQ(audio::input::channel_index(1, 0), 0);
}

// Frames whose channel c holds (frame + 1) × 0.01 + c × 0.1.
std::vector<float> ramp(std::size_t frames, std::uint16_t channels) {
  std::vector<float> samples;
  for (std::size_t f = 0; f < frames; ++f) {
    // The first frame of four channels is 0.01, 0.11, 0.21, 0.31, so in a short buffer a value
    // tells which frame and channel it came from.
    for (std::uint16_t c = 0; c < channels; ++c) samples.push_back(static_cast<float>(f + 1) * 0.01f + c * 0.1f);
  }
  return samples;
}

// Joins the waiting blocks into one vector. The samples are copied inside the callback because
// draining hands the blocks back for reuse.
std::vector<float> drained(AudioInput& input) {
  std::vector<float> all;
  input.drain([&all](std::span<const float> block) { all.insert(all.end(), block.begin(), block.end()); });
  return all;
}

TEST(audio_input_Open, DeliversTheSelectedChannelsOfEachDevice) {
  auto inputs = test_support::NullInputs::create({{"Mic", 1}, {"Pair", 2}, {"Quad", 4}, {"Six", 6}});
  struct Case {
    const char* device;
    ChannelSelection selection;
    std::uint16_t channels;
    std::vector<float> first_two_frames;
  };
  // Default takes at most the first two channels, so Six gives 0.01 and 0.11 while Mic stays mono.
  // A pair keeps the order asked for: Stereo 4-1 puts channel 4 (0.31) before channel 1 (0.01).
  const Case kCases[] = {
      {"Mic", DefaultChannels{}, 1, {0.01f, 0.02f}},
      {"Six", DefaultChannels{}, 2, {0.01f, 0.11f, 0.02f, 0.12f}},
      {"Quad", MonoChannel{3}, 1, {0.21f, 0.22f}},
      {"Quad", StereoChannels{4, 1}, 2, {0.31f, 0.01f, 0.32f, 0.02f}},
      // Clamped to Stereo 2-2: both sides carry channel 2.
      {"Pair", StereoChannels{3, 4}, 2, {0.11f, 0.11f, 0.12f, 0.12f}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.device);
    core::Result<std::unique_ptr<AudioInput>> input = inputs.devices().open(std::string(c.device), c.selection);
    ASSERT_TRUE(input) << input.error().message();
    EXPECT_EQ((*input)->channels(), c.channels);
    EXPECT_EQ((*input)->device_name(), c.device);
    (*input)->set_recording(true);
    // capture() takes frames as the device delivers them, before the selection. Quad with Mono 3
    // needs four samples a frame here, though channels() is 1.
    const std::uint16_t device_channels = (*input)->device_channels();
    ASSERT_TRUE(inputs.system->capture(ramp(2, device_channels)));
    const std::vector<float> got = drained(**input);
    ASSERT_EQ(got.size(), c.first_two_frames.size());
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_FLOAT_EQ(got[i], c.first_two_frames[i]) << i;
  }
}

TEST(audio_input_Open, FailsForAMissingDeviceAndWithoutADefault) {
  auto inputs = test_support::NullInputs::create({{"Mic", 1}});
  // Names are compared with their case, so "mic" does not find "Mic".
  auto missing = inputs.devices().open(std::string("mic"), DefaultChannels{});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "input device 'mic' not found");
  // An empty name is looked up like any other name. Only nullopt asks for the default device.
  auto empty = inputs.devices().open(std::string(), DefaultChannels{});
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().message(), "input device '' not found");

  inputs.system->set_default_input_device(std::nullopt);
  auto none = inputs.devices().open(std::nullopt, DefaultChannels{});
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message(), "no input device available");

  // The device is found this time and its opening fails, so the error carries the sound system's
  // own text.
  inputs.system->refuse_input("Mic");
  auto refused = inputs.devices().open(std::string("Mic"), DefaultChannels{});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "The null input 'Mic' refuses to open");
}

TEST(audio_input_Callback, LevelAlwaysFollowsButBlocksOnlyFlowWhileAFlagIsSet) {
  auto inputs = test_support::NullInputs::create({{"Pair", 2}});
  auto input = inputs.devices().open(std::nullopt, DefaultChannels{});
  ASSERT_TRUE(input);
  // No flag is set yet. The level is the largest magnitude in the buffer, 0.5 from the sample
  // -0.5, and nothing is queued.
  inputs.system->capture(std::vector<float>{0.25f, -0.5f, 0.1f, 0.0f});
  EXPECT_FLOAT_EQ((*input)->level(), 0.5f);
  EXPECT_TRUE(drained(**input).empty());

  // NaN is silence; a partial frame is nothing; beyond 1 the level is 1.
  (*input)->set_armed(true);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  inputs.system->capture(std::vector<float>{nan, 0.3f});
  EXPECT_FLOAT_EQ((*input)->level(), 0.3f);
  EXPECT_THAT(drained(**input), ElementsAre(0.0f, 0.3f));
  // One sample is half a stereo frame. The level falls from 0.3 to 0, which also shows that it is
  // not held over from the buffer before.
  inputs.system->capture(std::vector<float>{0.9f});
  EXPECT_FLOAT_EQ((*input)->level(), 0.0f);
  EXPECT_TRUE(drained(**input).empty());
  // Only the level is limited to 1; the queued samples keep their values.
  inputs.system->capture(std::vector<float>{1.5f, -2.0f});
  EXPECT_FLOAT_EQ((*input)->level(), 1.0f);
  EXPECT_THAT(drained(**input), ElementsAre(1.5f, -2.0f));
}

TEST(audio_input_Callback, AnEmptyPoolDropsAndCountsBlocksAndALongBufferSpansBlocks) {
  auto inputs = test_support::NullInputs::create({{"Mic", 1}});
  auto input = inputs.devices().open(std::nullopt, DefaultChannels{});
  ASSERT_TRUE(input);
  (*input)->set_recording(true);
  // Two full blocks and ten samples over: the rest goes into a third, partly filled block and does
  // not wait for the next buffer.
  const std::vector<float> long_buffer(AudioInput::kBlockSamples * 2 + 10, 0.1f);
  inputs.system->capture(long_buffer);
  std::size_t blocks = 0;
  (*input)->drain([&blocks](std::span<const float>) { ++blocks; });
  EXPECT_EQ(blocks, 3u);

  const std::vector<float> buffer(16, 0.2f);
  // Each buffer of 16 samples takes a block of its own, however little it fills. The drain above
  // returned the three blocks, so the whole pool is free: kPoolBlocks buffers fit and the next 5
  // are dropped.
  for (std::size_t i = 0; i < AudioInput::kPoolBlocks + 5; ++i) inputs.system->capture(buffer);
  EXPECT_EQ((*input)->lost_blocks(), 5u);
  EXPECT_EQ(drained(**input).size(), AudioInput::kPoolBlocks * buffer.size());
  // The pool is full again after the drain.
  inputs.system->capture(buffer);
  EXPECT_EQ(drained(**input).size(), buffer.size());
}

TEST(audio_input_Callback, SixtySecondsOfInputAllocateNothingOnTheCaptureThread) {
  auto inputs = test_support::NullInputs::create({{"Quad", 4, 48'000}});
  auto input = inputs.devices().open(std::nullopt, StereoChannels{3, 4});
  ASSERT_TRUE(input);
  (*input)->set_recording(true);
  const std::vector<float> buffer = ramp(512, 4);
  std::size_t allocations = 0;
  std::size_t delivered = 0;
  // Sixty seconds at 48,000 Hz are 2,880,000 frames, exactly 5,625 buffers of 512.
  for (std::size_t i = 0; i < 48'000 * 60 / 512; ++i) {
    // Counts around the capture call alone. disarm() must come before drained(), whose vector
    // allocates.
    test_support::AllocationCounter counter;
    inputs.system->capture(buffer);
    allocations += counter.disarm();
    // Regular draining keeps the pool from running dry, which would show up as lost blocks. The
    // last 9 of the 5,625 buffers are left for the drain after the loop.
    if (i % 16 == 15) delivered += drained(**input).size();
  }
  delivered += drained(**input).size();
  EXPECT_EQ(allocations, 0u);
  EXPECT_EQ((*input)->lost_blocks(), 0u);
  // Two of the four channels come through: 2,880,000 frames give 5,760,000 samples.
  EXPECT_EQ(delivered, 48'000u * 60 / 512 * 512 * 2);
}

TEST(audio_input_Errors, ADisconnectIsReportedOnceAndNoMoreInputArrives) {
  test_support::AnalyticsRecorder analytics;
  auto inputs = test_support::NullInputs::create({{"Mic", 1}});
  auto input = inputs.devices().open(std::nullopt, DefaultChannels{});
  ASSERT_TRUE(input);
  (*input)->set_recording(true);
  EXPECT_FALSE((*input)->report_stream_error());
  inputs.system->disconnect_input();
  EXPECT_FALSE(inputs.system->capture(std::vector<float>{0.5f}));
  // The first call after the disconnect reports it and the next one finds nothing new, so three
  // calls in all leave a single exception.
  EXPECT_TRUE((*input)->report_stream_error());
  EXPECT_FALSE((*input)->report_stream_error());
  const auto exceptions = analytics.take_exceptions();
  ASSERT_EQ(exceptions.size(), 1u);
  EXPECT_EQ(exceptions[0].exception_type, "AudioInputError");
  EXPECT_EQ(exceptions[0].message, audio::engine::stream_error_text(audio::engine::StreamErrorKind::DeviceNotAvailable));
}

TEST(audio_input_Lifetime, DroppingTheInputClosesItsStream) {
  auto inputs = test_support::NullInputs::create({{"Mic", 1}});
  {
    auto input = inputs.devices().open(std::nullopt, DefaultChannels{});
    ASSERT_TRUE(input);
    EXPECT_TRUE(inputs.system->input_stream_open());
    (*input)->set_recording(true);
    // These samples are never drained, so the input is destroyed with a block still queued.
    inputs.system->capture(std::vector<float>{0.1f, 0.2f});
  }
  EXPECT_FALSE(inputs.system->input_stream_open());
  EXPECT_FALSE(inputs.system->capture(std::vector<float>{0.1f}));
}

}  // namespace
