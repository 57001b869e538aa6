/*
 * Paints a level meter row by row, after turning its amplitudes into row counts on a decibel scale
 * with two slopes. The level, the peak and the threshold all go through row_count, so the markers
 * line up with the lit part. Each visible row then takes one glyph and one colour, chosen by a
 * fixed precedence, across the visible width. Nothing is kept between calls.
 */
#include "ui/widgets/vu_meter/vu_meter.hpp"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "core/saturating.hpp"

namespace ui::widgets::vu_meter {
namespace {

constexpr tui::Color kBackground = tui::rgb(8, 10, 18);
constexpr tui::Color kDuck = tui::rgb(255, 140, 0);
constexpr tui::Color kFallbackColor = tui::rgb(0, 255, 200);

struct Rgb {
  double r;
  double g;
  double b;
};

std::uint8_t channel(double value) { return static_cast<std::uint8_t>(std::clamp(value, 0.0, 255.0)); }

// The gradient colour at t (0 at the bottom row, towards 1 at the top),
// before the activity scaling.
Rgb gradient(const tui::Color& base, double t) {
  const tui::Color from = base.is_rgb() ? base : kFallbackColor;
  const double r0 = from.r();
  const double g0 = from.g();
  const double b0 = from.b();
  // The pieces meet at their ends, so the colour does not jump: s reaches 1 at t = 0.5, giving
  // (255, 255, 0), and green has fallen to 160 at t = 0.75, where the last piece starts.
  if (t < 0.5) {
    const double s = 2.0 * t;
    return {r0 + (255.0 - r0) * s, g0 + (255.0 - g0) * s, b0 * (1.0 - s)};
  }
  if (t < 0.75) {
    const double u = (t - 0.5) * 4.0;
    return {255.0, 255.0 - 95.0 * u, 0.0};
  }
  const double u = std::min((t - 0.75) * 4.0, 1.0);
  return {255.0, 160.0 - 110.0 * u, 40.0 * u};
}

tui::Color lit_color(const VuMeter& meter, double t) {
  const Rgb raw = gradient(meter.color, t);
  std::uint8_t r = channel(raw.r);
  std::uint8_t g = channel(raw.g);
  std::uint8_t b = channel(raw.b);
  if (meter.active) {
    const bool quiet = meter.threshold && meter.armed && meter.level <= *meter.threshold;
    const double f = quiet ? 0.6 : 1.0;
    return tui::rgb(channel(r * f), channel(g * f), channel(b * f));
  }
  return tui::rgb(r / 3, g / 3, b / 3);
}

// Halfway between the meter's colour and the ducking orange.
tui::Color ducked_lit_color(const tui::Color& base) {
  if (!base.is_rgb()) return base;
  return tui::rgb(static_cast<std::uint8_t>((base.r() + 255) / 2), static_cast<std::uint8_t>((base.g() + 140) / 2),
                  static_cast<std::uint8_t>(base.b() / 2));
}

// -1 matches no row, so an unset marker is not drawn. A set one sits on the topmost row its
// amplitude fills; one too quiet to fill a row still shows on row 0.
std::int64_t marker_row(std::optional<float> amplitude, std::uint16_t height) {
  if (!amplitude) return -1;
  return std::max<std::int64_t>(static_cast<std::int64_t>(row_count(*amplitude, height)) - 1, 0);
}

}  // namespace

double height_fraction(float amplitude) {
  if (!(amplitude > 0.0f)) return 0.0;
  const double db = 20.0 * std::log10(static_cast<double>(amplitude));
  // Both slopes give 0.5 at -12 dB, so the 12 dB above it get as much height as the 48 dB below.
  // Amplitude 0.5 is about -6 dB, or 0.75 of the height: 15 rows of 20.
  if (db >= -12.0) return (db + 12.0) / 24.0 + 0.5;
  if (db > -60.0) return (db + 60.0) * 0.5 / 48.0;
  return 0.0;
}

std::uint32_t row_count(float amplitude, std::uint16_t height) {
  const double rows = height_fraction(amplitude) * height;
  return rows > 0.0 ? core::saturating_round<std::uint32_t>(rows) : 0;
}

void VuMeter::render(tui::Rect area, tui::Buffer& buffer) const {
  const std::uint16_t h = area.height;
  if (area.width == 0 || h == 0) return;
  const std::int64_t lit = row_count(level, h);
  const std::int64_t peak_row = marker_row(peak, h);
  const std::int64_t threshold_row = marker_row(threshold, h);
  const float duck = std::isnan(reduction) ? 0.0f : reduction;
  const std::int64_t reduction_rows =
      active ? static_cast<std::int64_t>(core::saturating_round<std::uint32_t>(static_cast<double>(duck) * h)) : 0;

  const tui::Rect visible = area.intersection(buffer.area());
  for (std::uint16_t r = 0; r < h; ++r) {
    const std::uint16_t y = area.y + r;
    if (y < visible.y || y >= visible.bottom()) continue;
    const std::int64_t b = h - 1 - r;
    std::string_view glyph = "░";
    tui::Color fg = empty_color;
    // The order of these tests is the precedence where marks share a row. b counts from the bottom
    // like the row counts, r from the top like the reduction.
    if (threshold && b == threshold_row) {
      glyph = "┄";
      fg = armed ? tui::rgb(255, 255, 255) : tui::rgb(180, 180, 180);
    } else if (duck > 0.01f && r < reduction_rows) {
      glyph = "█";
      fg = b < lit ? ducked_lit_color(color) : kDuck;
    } else if (peak && b == peak_row) {
      glyph = "▀";
      fg = tui::rgb(255, 255, 255);
    } else if (b < lit) {
      glyph = "█";
      fg = lit_color(*this, static_cast<double>(b) / h);
    }
    const tui::Style style{.fg = fg, .bg = kBackground};
    for (std::uint16_t x = visible.x; x < visible.right(); ++x) buffer.set_symbol(x, y, glyph, style);
  }
}

}  // namespace ui::widgets::vu_meter
