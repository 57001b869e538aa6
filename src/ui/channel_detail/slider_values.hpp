#pragma once
// The value texts and knob positions of the channel editor's sliders, from a
// channel's settings in their stored units. Values outside a setting's range
// are shown as they are; the fill fraction is always clamped to 0..1, and a
// fraction that is not a number (the logarithm of a value at or below 0)
// counts as 0. Pure; any thread.

#include <string>

#include "mixer/state.hpp"

namespace ui::channel_detail {

struct SliderValue {
  std::string text;
  float fill = 0.0f;  // 0..1
};

SliderValue gain_value(float gain);
SliderValue pan_value(float pan);
SliderValue width_value(float width);
SliderValue pitch_value(float pitch);
SliderValue sat_value(float sat);
SliderValue lpf_value(float hz);
SliderValue hpf_value(float hz);
SliderValue reverb_value(float reverb);
SliderValue amount_value(float amount);
SliderValue threshold_value(float threshold);
SliderValue ratio_value(float ratio);
SliderValue attack_value(float seconds);
SliderValue release_value(float seconds);

}  // namespace ui::channel_detail
