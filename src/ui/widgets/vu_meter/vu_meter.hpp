#pragma once
// VuMeter: a vertical level meter in decibels, -60 dB at the bottom, -12 dB
// at half height and 0 dB at the top, lit from the bottom in a gradient from
// the meter's colour through yellow to orange, with an optional peak-hold
// marker, an optional threshold line and the ducking reduction drawn from the
// top down. Built as a plain value for each drawing; the mixer strips and the
// recorder's input meter draw it. Main thread (drawing).

#include <cstdint>
#include <optional>

#include "tui/buffer.hpp"
#include "tui/color.hpp"
#include "tui/rect.hpp"

namespace ui::widgets::vu_meter {

struct VuMeter {
  std::optional<float> peak{};     // linear 0..1; none: no peak marker
  std::optional<float> threshold{};  // linear; none: no threshold line
  tui::Color color = tui::rgb(0, 255, 200);  // the bottom of the gradient
  tui::Color empty_color = tui::rgb(30, 35, 45);
  float level = 0.0f;      // linear
  float reduction = 0.0f;  // 0..1, drawn from the top down
  bool active = true;      // false: lit cells at a third, no reduction
  bool armed = false;      // with a threshold: white line, quieter cells at or below it

  void render(tui::Rect area, tui::Buffer& buffer) const;
};

// The fraction of the meter's height that an amplitude reaches (past 1 for
// levels above 0 dB); 0 for silence, negatives and NaN.
double height_fraction(float amplitude);

// fraction × height to the nearest whole row, halves away from zero, never
// below 0.
std::uint32_t row_count(float amplitude, std::uint16_t height);

}  // namespace ui::widgets::vu_meter
