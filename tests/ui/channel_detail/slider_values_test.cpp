// The channel editor's slider texts and knob fractions, one table of the
// readings a user sees for stored settings, in range and out of it.
#include "ui/channel_detail/slider_values.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>

namespace {

using namespace ui::channel_detail;

// Checks two results of one stored setting together: the text, which may be rounded or carry a
// special word, and the knob's place along the track. They can differ, as with pan 0.04, which
// reads 0.0 C while its knob stands at 0.52.
TEST(UiChannelDetailSliderValues, TextsAndFills) {
  struct Case {
    const char* name;
    std::function<SliderValue(float)> value;
    float input;
    std::string text;
    // The knob's fraction of the track, from 0 to 1, even where the setting is out of range.
    float fill;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Linear settings map by their range: gain 1.0 of 4.0 gives 0.25, and pan -0.5 on -1 to 1 gives
  // 0.25. Frequencies, ratio and times use a logarithmic scale: attack 0.0025 s is 5 times the
  // 0.0005 s minimum on a scale spanning a factor of 1000, hence log 5 / log 1000. A zero or
  // negative frequency and a NaN time have no usable logarithm, so their fill is 0 while the text
  // still shows the stored number.
  const Case cases[] = {
      {"gain unity", gain_value, 1.0f, "1.0x (0.0 dB)", 0.25f},
      {"gain half", gain_value, 0.5f, "0.5x (-6.0 dB)", 0.125f},
      {"gain top", gain_value, 4.0f, "4.0x (+12.0 dB)", 1.0f},
      {"gain silent reads minus infinity", gain_value, 0.0f, "0.0x (-inf dB)", 0.0f},
      {"gain above range drawn as stored", gain_value, 6.0f, "6.0x (+15.6 dB)", 1.0f},
      {"pan left", pan_value, -0.5f, "-0.5 L", 0.25f},
      {"pan near centre", pan_value, 0.04f, "0.0 C", 0.52f},
      {"pan right", pan_value, 0.3f, "0.3 R", 0.65f},
      {"width zero", width_value, 0.0f, "0%", 0.5f},
      {"width up", width_value, 0.3f, "+30%", 0.65f},
      {"width down", width_value, -0.1f, "-10%", 0.45f},
      {"pitch half step", pitch_value, 0.125f, "+12.5%", (0.125f + 0.24f) / 0.48f},
      {"pitch whole", pitch_value, -0.1f, "-10%", (-0.1f + 0.24f) / 0.48f},
      {"pitch zero", pitch_value, 0.0f, "0%", 0.5f},
      {"sat off", sat_value, 0.0f, "0% (off)", 0.0f},
      {"sat on", sat_value, 0.35f, "35%", 0.35f},
      {"lpf open", lpf_value, 20000.0f, "20k Hz", 1.0f},
      {"lpf low", lpf_value, 200.0f, "200 Hz", 0.0f},
      {"lpf at zero clamps the fill", lpf_value, 0.0f, "0 Hz", 0.0f},
      {"hpf kilo", hpf_value, 1500.0f, "1.5k Hz", std::log(75.0f) / std::log(100.0f)},
      {"hpf low", hpf_value, 20.0f, "20 Hz", 0.0f},
      {"hpf negative gives no fill", hpf_value, -5.0f, "-5 Hz", 0.0f},
      {"reverb wet", reverb_value, 1.0f, "100% (wet)", 1.0f},
      {"reverb dry", reverb_value, 0.0f, "0% (dry)", 0.0f},
      {"reverb some", reverb_value, 0.25f, "25%", 0.25f},
      {"amount hot", amount_value, 1.5f, "150% (hot)", 0.75f},
      {"amount full", amount_value, 1.0f, "100%", 0.5f},
      {"threshold", threshold_value, 0.05f, "5%", 0.05f},
      {"ratio infinite", ratio_value, 20.0f, "∞:1", 1.0f},
      {"ratio", ratio_value, 6.0f, "6.0:1", std::log(6.0f) / std::log(20.0f)},
      {"attack short", attack_value, 0.0025f, "2.5ms", std::log(5.0f) / std::log(1000.0f)},
      {"attack long", attack_value, 0.25f, "250ms", std::log(500.0f) / std::log(1000.0f)},
      {"release short", release_value, 0.26f, "260ms", std::log(26.0f) / std::log(400.0f)},
      {"release long", release_value, 1.5f, "1.5s", std::log(150.0f) / std::log(400.0f)},
      {"release NaN", release_value, nan, "nanms", 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SliderValue v = c.value(c.input);
    EXPECT_EQ(v.text, c.text);
    // Text must match exactly, but the fill comes from float division and logarithms, so it gets a
    // small tolerance.
    EXPECT_NEAR(v.fill, c.fill, 1e-5f);
  }
}

}  // namespace
