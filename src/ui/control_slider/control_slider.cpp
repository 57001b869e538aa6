/*
 * Draws a labelled row from left to right, each piece starting from the column where draw_text
 * says the previous one ended. Both widgets first check that the area is usable, then paint the
 * selection background, then the label and the control. Column arithmetic saturates, so a cramped
 * area shrinks the track instead of wrapping to a huge width, and tests against the right edge cut
 * what does not fit. Selection changes colours only, never the layout.
 */
#include "ui/control_slider/control_slider.hpp"

#include <algorithm>
#include <cmath>

#include "core/saturating.hpp"
#include "core/utf8.hpp"

namespace ui::control_slider {
namespace {

constexpr std::uint16_t kMinWidth = 12;
constexpr tui::Color kSelectedBackground = tui::rgb(8, 18, 14);
constexpr tui::Style kSelectedText{
    .fg = tui::rgb(0, 255, 200), .bg = kSelectedBackground, .add_modifier = tui::Modifier::Bold};
constexpr tui::Style kLabel{.fg = tui::rgb(180, 190, 210)};
constexpr tui::Style kValue{.fg = tui::rgb(150, 160, 180)};
constexpr tui::Style kArrows{.fg = tui::rgb(60, 70, 85)};
constexpr tui::Style kKnob{.fg = tui::rgb(200, 210, 225), .add_modifier = tui::Modifier::Bold};
constexpr tui::Style kSelectedKnob{.fg = tui::rgb(0, 255, 200), .add_modifier = tui::Modifier::Bold};
constexpr tui::Style kTrack{.fg = tui::rgb(60, 70, 85), .sub_modifier = tui::Modifier::Bold};
constexpr tui::Style kSelectedTrack{
    .fg = tui::rgb(0, 140, 110), .bg = kSelectedBackground, .sub_modifier = tui::Modifier::Bold};

bool drawable(tui::Rect area) { return area.width >= kMinWidth && area.height > 0; }

// Decodes with the same step function as draw_text, so a multi-byte character counts as one column
// when the padding is worked out.
std::size_t character_count(std::string_view text) {
  std::size_t count = 0;
  while (!text.empty()) {
    const core::Utf8Step step = core::decode_utf8_step(text);
    text.remove_prefix(step.length);
    ++count;
  }
  return count;
}

// Must run before the label and control are drawn; it colours the whole first row, including the
// gaps that no later write touches.
void highlight_row(tui::Buffer& buffer, tui::Rect area) {
  buffer.set_style(tui::Rect{area.x, area.y, area.width, 1}, tui::Style{.bg = kSelectedBackground});
}

// The knob's cell of a track of `track` cells (track >= 2).
std::uint16_t knob_cell(float fill, std::uint16_t track) {
  const std::uint16_t last = static_cast<std::uint16_t>(track - 1);
  // The knob moves over track - 1 steps: with 11 cells, a fill of 0.5 gives cell 5. Rounding into
  // 64 bits before clamping lets a fill outside 0..1 stop at the nearest end.
  const float position = static_cast<float>(last) * fill;
  const std::int64_t k = core::saturating_round<std::int64_t>(position);  // NaN gives 0
  return static_cast<std::uint16_t>(std::clamp<std::int64_t>(k, 0, last));
}

}  // namespace

std::uint16_t draw_text(tui::Buffer& buffer, std::uint16_t x, std::uint16_t y, std::uint16_t right,
                        std::string_view text, const tui::Style& style) {
  std::uint16_t column = x;
  std::string symbol;
  while (!text.empty()) {
    const core::Utf8Step step = core::decode_utf8_step(text);
    text.remove_prefix(step.length);
    const char32_t c = step.valid ? step.code_point : core::kReplacementCharacter;
    // Skipped before the edge test, so control characters take no column and trailing ones do not
    // make a text that fits count as cut.
    if (core::is_control_char(c)) continue;
    // Reached only when a printable character is left over. The maximum covers a start already
    // beyond `right`, so the returned column never moves backwards.
    if (column >= right) return std::max(right, x);
    symbol.clear();
    core::append_utf8(symbol, c);
    buffer.set_stringn(column, y, symbol, 1, style);
    ++column;
  }
  return column;
}

std::string right_aligned(std::string_view label, std::uint16_t width) {
  const std::size_t length = character_count(label);
  // The comparison comes before the subtraction because a label longer than `width` would wrap the
  // unsigned result into an enormous padding. "Pan" in 6 columns gets 3 spaces.
  std::string padded(length < width ? width - length : 0, ' ');
  padded += label;
  return padded;
}

void ControlSlider::render(tui::Rect area, tui::Buffer& buffer) const {
  if (!drawable(area)) return;
  const std::uint16_t right = area.right();
  if (selected) highlight_row(buffer, area);

  const std::uint16_t label_end =
      draw_text(buffer, area.x, area.y, right, right_aligned(label, label_width), selected ? kSelectedText : kLabel);

  using core::saturating_sub;
  const std::uint16_t used = static_cast<std::uint16_t>(label_end - area.x);
  // The track gets what remains after the label, a two-column gap on each side and the value: an
  // area of 60 with a 10-column label and a value width of 12 leaves 60 - 10 - 2 - 14 = 34 cells,
  // and the value starts at offset 48.
  std::uint16_t track = saturating_sub(saturating_sub(saturating_sub(area.width, used), std::uint16_t{2}),
                                       core::saturating_add(value_width, std::uint16_t{2}));
  // knob_cell needs at least two cells. In a tight row these may not fit, and the column test in
  // the loop then stops at the edge.
  if (track < 3) track = 2;

  const std::uint16_t knob = knob_cell(fill, track);
  const std::uint16_t track_start = core::saturating_add(label_end, std::uint16_t{2});
  for (std::uint16_t i = 0; i < track; ++i) {
    const std::uint16_t column = core::saturating_add(track_start, i);
    if (column >= right) break;
    if (i == knob) {
      buffer.set_symbol(column, area.y, "●", selected ? kSelectedKnob : kKnob);
    } else {
      buffer.set_symbol(column, area.y, "─", selected ? kSelectedTrack : kTrack);
    }
  }

  const std::uint16_t value_start = core::saturating_add(track_start, core::saturating_add(track, std::uint16_t{2}));
  if (value_start < right) draw_text(buffer, value_start, area.y, right, value_text, selected ? kSelectedText : kValue);
}

void ControlSelector::render(tui::Rect area, tui::Buffer& buffer) const {
  if (!drawable(area)) return;
  const std::uint16_t right = area.right();
  if (selected) highlight_row(buffer, area);
  const tui::Style label_style = selected ? kSelectedText : kLabel;
  const tui::Style arrow_style = selected ? kSelectedText : kArrows;
  const tui::Style value_style = selected ? kSelectedText : kValue;

  // Each call continues from the column returned by the one before. Once a text is cut that column
  // is `right`, so the later calls draw nothing; a long value therefore loses its closing arrow
  // first.
  std::uint16_t column = draw_text(buffer, area.x, area.y, right, right_aligned(label, label_width), label_style);
  column = core::saturating_add(column, std::uint16_t{2});
  if (column >= right) return;
  column = draw_text(buffer, column, area.y, right, "◀ ", arrow_style);
  column = draw_text(buffer, column, area.y, right, value, value_style);
  draw_text(buffer, column, area.y, right, " ▶", arrow_style);
}

}  // namespace ui::control_slider
