/*
 * Maps each screen column to one peak of a sample and draws it as a mirrored bar whose height and
 * brightness follow that peak. Both renderers share the same steps: clean the value, scale it to
 * the rows above and below the centre, then draw the column. The trimmed view first works out
 * which window of the sample is visible, and uses that window both to pick peaks and to place its
 * marks. Marks are painted after the bars, so they replace them.
 */
#include "ui/widgets/waveform.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string_view>

#include "core/saturating.hpp"
#include "ui/waveform_util/symmetric_column.hpp"

namespace ui::widgets {
namespace {

constexpr std::string_view kCursorLine = "│";
constexpr std::string_view kDigits[10] = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"};

float finite_or(float value, float neutral) { return std::isfinite(value) ? value : neutral; }

// Centre row and the two scales of a waveform `area.height` rows high.
struct Mirror {
  std::uint16_t center_y;
  float up_scale;
  float down_scale;
};

Mirror mirror_of(const tui::Rect& area) {
  // The centre row belongs to the lower half, which also takes the spare row of an odd height: 5
  // rows give 2 above and 3 from the centre down.
  const std::uint16_t half = area.height / 2;
  return Mirror{static_cast<std::uint16_t>(area.y + half), static_cast<float>(half),
                static_cast<float>(area.height - half)};
}

// Draws the column of `peak` at x; silent columns are left as they are.
void draw_peak_column(tui::Buffer& buffer, const tui::Rect& area, const Mirror& mirror, std::uint16_t x, float peak,
                      const tui::Style& style) {
  const float up = peak * mirror.up_scale;
  const float down = peak * mirror.down_scale;
  if (std::ceil(up) == 0.0f && std::ceil(down) == 0.0f) return;
  waveform_util::draw_symmetric_column(buffer, x, mirror.center_y, area, style, up, down);
}

void draw_vertical(tui::Buffer& buffer, const tui::Rect& area, std::uint16_t x, std::string_view symbol,
                   const tui::Style& style) {
  for (std::uint16_t y = area.top(); y < area.bottom(); ++y) buffer.set_symbol(x, y, symbol, style);
}

}  // namespace

float drawn_peak(float value) { return std::isfinite(value) ? std::clamp(value, 0.0f, 1.0f) : 0.0f; }

tui::Style brightened(const tui::Style& style, float peak) {
  if (!style.fg || !style.fg->is_rgb()) return style;
  // The 0.3 floor keeps quiet columns visible: a channel of 200 falls to 60 at peak 0 and stays
  // 200 at peak 1.
  const float factor = 0.3f + 0.7f * peak;
  auto scale = [factor](std::uint8_t channel) {
    return core::saturating_cast<std::uint8_t>(std::clamp(static_cast<float>(channel) * factor, 0.0f, 255.0f));
  };
  tui::Style result = style;
  result.fg = tui::rgb(scale(style.fg->r()), scale(style.fg->g()), scale(style.fg->b()));
  return result;
}

void Waveform::render(tui::Rect area, tui::Buffer& buffer) const {
  if (block) {
    block->render(area, buffer);
    area = block->inner(area);
  }
  // Tested after the block is drawn, so a block without peaks still shows, and a block that leaves
  // no inner room ends here.
  if (area.is_empty() || peaks.empty()) return;

  const float fraction = progress ? std::clamp(finite_or(*progress, 0.0f), 0.0f, 1.0f) : 0.0f;
  const std::uint32_t played =
      std::min<std::uint32_t>(core::saturating_round<std::uint32_t>(static_cast<float>(area.width) * fraction),
                              area.width);
  const Mirror mirror = mirror_of(area);
  const std::size_t len = peaks.size();
  for (std::uint32_t i = 0; i < area.width; ++i) {
    // i stays below the width, so the index stays below len. With 3 peaks on 6 columns the indexes
    // are 0, 0, 1, 1, 2, 2.
    const float peak = drawn_peak(peaks[static_cast<std::size_t>(std::uint64_t{i} * len / area.width)]);
    const tui::Style& base = i < played ? played_style : unplayed_style;
    draw_peak_column(buffer, area, mirror, static_cast<std::uint16_t>(area.x + i), peak, brightened(base, peak));
  }
}

void TrimWaveform::render(tui::Rect area, tui::Buffer& buffer) const {
  if (area.is_empty() || peaks.empty()) return;

  const float span = 1.0f / finite_or(zoom, 1.0f);
  // Keeps the window inside the sample: zoom 4 with offset 0.9 gives span 0.25 and offset 0.75. A
  // zoom between 0 and 1 shows the whole sample; a negative one leaves no positive width and draws
  // nothing.
  const float offset = std::clamp(finite_or(view_offset, 0.0f), 0.0f, std::max(1.0f - span, 0.0f));
  const float view_end = std::min(offset + span, 1.0f);
  const float visible = view_end - offset;
  if (!(visible > 0.0f)) return;

  const Mirror mirror = mirror_of(area);
  const float width = static_cast<float>(area.width);
  const std::size_t len = peaks.size();
  for (std::uint32_t i = 0; i < area.width; ++i) {
    const float t = offset + (static_cast<float>(i) / width) * visible;
    // The upper bound guards against single-precision rounding that carries t × len up to len.
    const std::size_t index = std::min(core::saturating_cast<std::size_t>(std::floor(t * static_cast<float>(len))),
                                       len - 1);
    const float peak = drawn_peak(peaks[index]);
    const bool outside = (trim_start && t < *trim_start) || (trim_end && t > *trim_end);
    draw_peak_column(buffer, area, mirror, static_cast<std::uint16_t>(area.x + i), peak,
                     outside ? outside_trim_style : brightened(waveform_style, peak));
  }

  // The column of a fraction q of the sample, when it lies in the window.
  auto column_of = [&](float q) -> std::optional<std::uint16_t> {
    // Written so that a NaN position fails too. A position at the window's right edge rounds to
    // the full width and is pulled back to the last column.
    if (!(q >= offset && q <= view_end)) return std::nullopt;
    const auto cell = core::saturating_round<std::uint32_t>(width * (q - offset) / visible);
    return static_cast<std::uint16_t>(area.x + std::min<std::uint32_t>(area.width - 1u, cell));
  };
  if (trim_start) {
    if (const auto x = column_of(*trim_start)) draw_vertical(buffer, area, *x, "[", trim_bracket_style);
  }
  if (trim_end) {
    if (const auto x = column_of(*trim_end)) draw_vertical(buffer, area, *x, "]", trim_bracket_style);
  }
  for (const ChopMarkerPosition& marker : chop_markers) {
    if (const auto x = column_of(marker.position)) {
      draw_vertical(buffer, area, *x, marker.index < 10 ? kDigits[marker.index] : "?", chop_marker_style);
    }
  }
  if (const auto x = column_of(finite_or(cursor, 0.0f))) {
    std::string_view symbol = kCursorLine;
    // The cursor is drawn last and would hide a digit in its column, so it takes over the digit of
    // the first listed marker there. If that marker's number is 10 or more, the cursor keeps its
    // line.
    for (const ChopMarkerPosition& marker : chop_markers) {
      if (column_of(marker.position) == x) {
        if (marker.index < 10) symbol = kDigits[marker.index];
        break;
      }
    }
    draw_vertical(buffer, area, *x, symbol, cursor_style);
  }
}

}  // namespace ui::widgets
