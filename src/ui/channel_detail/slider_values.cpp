/*
 * Converts each stored channel setting into the text beside its slider and the position of the
 * knob. The two are worked out separately, so rounding in the text never moves the knob. Linear
 * settings are shifted and scaled into 0..1, while frequencies, times and the ratio go through a
 * logarithm, so that equal factors move the knob by equal distances.
 */
#include "ui/channel_detail/slider_values.hpp"

#include <cmath>
#include <cstdint>

#include <fmt/format.h>

#include "core/saturating.hpp"

namespace ui::channel_detail {
namespace {

float fraction(float value) {
  if (!(value > 0.0f)) return 0.0f;  // also NaN
  return value > 1.0f ? 1.0f : value;
}

// A whole percentage, rounded half away from zero.
std::int32_t percent(float value) { return core::saturating_round<std::int32_t>(value * 100.0f); }

// Covers `low` to low * span: with 200 and 100 the ends are 200 and 20000, and 2000 sits at 0.5.
float log_fraction(float value, float low, float span) { return fraction(std::log(value / low) / std::log(span)); }

}  // namespace

SliderValue gain_value(float gain) {
  const float db = 20.0f * std::log10(gain);
  // Within 0.1 dB of unity the text is fixed, which avoids results such as "-0.0 dB". The knob is
  // linear in gain, not in decibels: 1.0 sits at 0.25 and 4.0 at the right end.
  std::string text = std::abs(db) < 0.1f ? fmt::format("{:.1f}x (0.0 dB)", gain) : fmt::format("{:.1f}x ({:+.1f} dB)", gain, db);
  return {std::move(text), fraction(gain / 4.0f)};
}

SliderValue pan_value(float pan) {
  std::string text;
  // Values that would round to 0.0 are shown as centre. The minus sign stays in the left-hand
  // text: -0.5 gives "-0.5 L" with the knob at 0.25.
  if (std::abs(pan) < 0.05f) {
    text = "0.0 C";
  } else if (pan < 0.0f) {
    text = fmt::format("{:.1f} L", pan);
  } else {
    text = fmt::format("{:.1f} R", pan);
  }
  return {std::move(text), fraction((pan + 1.0f) / 2.0f)};
}

SliderValue width_value(float width) {
  // The sign is chosen from the rounded percentage, so 0.004 shows "0%" and not "+0%".
  const std::int32_t p = percent(width);
  std::string text = p == 0 ? std::string("0%") : p > 0 ? fmt::format("+{}%", p) : fmt::format("{}%", p);
  return {std::move(text), fraction((width + 1.0f) / 2.0f)};
}

SliderValue pitch_value(float pitch) {
  // Percent in half steps.
  const float v = static_cast<float>(core::saturating_round<std::int32_t>(pitch * 200.0f)) * 0.5f;
  // A decimal appears only for half steps: 0.035 gives "+3.5%" and 0.03 gives "+3%". The knob
  // spans -0.24 to +0.24, with 0 in the middle.
  std::string text;
  if (v == 0.0f) {
    text = "0%";
  } else if (v == std::trunc(v)) {
    text = fmt::format("{:+.0f}%", v);
  } else {
    text = fmt::format("{:+.1f}%", v);
  }
  return {std::move(text), fraction((pitch + 0.24f) / 0.48f)};
}

SliderValue sat_value(float sat) {
  const std::int32_t p = percent(sat);
  return {p == 0 ? std::string("0% (off)") : fmt::format("{}%", p), fraction(sat)};
}

SliderValue lpf_value(float hz) {
  std::string text = hz >= 1000.0f ? fmt::format("{:.0f}k Hz", hz / 1000.0f) : fmt::format("{:.0f} Hz", hz);
  return {std::move(text), log_fraction(hz, 200.0f, 100.0f)};
}

SliderValue hpf_value(float hz) {
  // Keeps one decimal above 1 kHz, unlike the low-pass text. The knob spans 20 to 2000 Hz, so 200
  // Hz is in the middle.
  std::string text = hz >= 1000.0f ? fmt::format("{:.1f}k Hz", hz / 1000.0f) : fmt::format("{:.0f} Hz", hz);
  return {std::move(text), log_fraction(hz, 20.0f, 100.0f)};
}

SliderValue reverb_value(float reverb) {
  const std::int32_t p = percent(reverb);
  std::string text = p == 100 ? std::string("100% (wet)") : p == 0 ? std::string("0% (dry)") : fmt::format("{}%", p);
  return {std::move(text), fraction(reverb)};
}

SliderValue amount_value(float amount) {
  const std::int32_t p = percent(amount);
  // The knob's range is 0 to 2, so 100% sits in the middle and the right half is marked hot.
  return {p <= 100 ? fmt::format("{}%", p) : fmt::format("{}% (hot)", p), fraction(amount / 2.0f)};
}

SliderValue threshold_value(float threshold) { return {fmt::format("{}%", percent(threshold)), fraction(threshold)}; }

SliderValue ratio_value(float ratio) {
  // From 20 upwards the ratio reads as infinite, which is also where the knob reaches its right
  // end; 1:1 has logarithm 0 and sits at the left end.
  std::string text = ratio >= 20.0f ? std::string("∞:1") : fmt::format("{:.1f}:1", ratio);
  return {std::move(text), fraction(std::log(ratio) / std::log(20.0f))};
}

SliderValue attack_value(float seconds) {
  // The knob spans 0.5 ms to 500 ms. Only times below 100 ms get a decimal.
  const float ms = seconds * 1000.0f;
  std::string text = seconds < 0.1f ? fmt::format("{:.1f}ms", ms) : fmt::format("{:.0f}ms", ms);
  return {std::move(text), log_fraction(seconds, 0.0005f, 1000.0f)};
}

SliderValue release_value(float seconds) {
  // The knob spans 10 ms to 4 s on a logarithmic scale, so 200 ms is in the middle.
  std::string text = seconds >= 1.0f ? fmt::format("{:.1f}s", seconds) : fmt::format("{:.0f}ms", seconds * 1000.0f);
  return {std::move(text), log_fraction(seconds, 0.01f, 400.0f)};
}

}  // namespace ui::channel_detail
