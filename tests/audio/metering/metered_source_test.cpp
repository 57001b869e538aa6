#include "audio/metering/metered_source.hpp"

#include <gtest/gtest.h>

#include "audio/effects/test_signals.hpp"

namespace audio::metering {
namespace {

using Metered = MeteredSource<effects::SamplesBuffer>;

TEST(MeteringMeteredSourceTest, WindowIsFiftyMillisecondsOfFrames) {
  EXPECT_EQ(meter_window(48000, 2), 4800u);
  EXPECT_EQ(meter_window(44100, 1), 2205u);
  EXPECT_EQ(meter_window(44100, 3), 6615u);
  EXPECT_EQ(meter_window(10, 1), 1u);  // never 0
}

TEST(MeteringMeteredSourceTest, StoresThePeakOfEachFullWindowAndPassesSamples) {
  SharedMeters meters;
  std::vector<float> input(2205 * 3, 0.1f);
  input[100] = -0.6f;    // first window
  input[2205 + 7] = 0.3f;  // second window
  input[2205 * 2 + 5] = 1.7f;  // third window, clamped to 1
  Metered metered(effects::SamplesBuffer(1, 44100, input), meters.cell(4));
  EXPECT_EQ(test_signals::pull(metered, 2204), std::vector<float>(input.begin(), input.begin() + 2204));
  EXPECT_EQ(meters.level(4), 0.0f);  // the window is not full yet
  test_signals::next_sample(metered);
  EXPECT_FLOAT_EQ(meters.level(4), 0.6f);
  test_signals::pull(metered, 2205);
  EXPECT_FLOAT_EQ(meters.level(4), 0.3f);
  test_signals::pull(metered, 2204);
  EXPECT_FLOAT_EQ(meters.level(4), 0.3f);
  test_signals::next_sample(metered);
  EXPECT_EQ(meters.level(4), 1.0f);
  EXPECT_EQ(meters.level(3), 0.0f);  // other pads untouched
}

TEST(MeteringMeteredSourceTest, TheEndOfTheInputClearsTheCell) {
  // A loud one-shot that simply runs out must not keep its last window's
  // level: the mixer would show it and other pads would stay ducked.
  SharedMeters meters;
  Metered metered(effects::SamplesBuffer(2, 48000, test_signals::dc(4800 * 3 / 2, 2, 0.9f)),
                  meters.cell(0));
  test_signals::pull(metered, 4800 * 2);
  ASSERT_FLOAT_EQ(meters.level(0), 0.9f);
  test_signals::pull_all(metered);
  EXPECT_EQ(meters.level(0), 0.0f);
  // Only the end itself stores 0; a later store by someone else stays.
  meters.set_level(0, 0.5f);
  EXPECT_EQ(test_signals::next_sample(metered), std::nullopt);
  EXPECT_EQ(meters.level(0), 0.5f);
}

}  // namespace
}  // namespace audio::metering
