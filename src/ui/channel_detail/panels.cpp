/*
 * Turns one channel's live playback data into three panels drawn cell by cell: a level row, a
 * ducking bar and a scrolling history. Readings are first limited to 0..1 by unit(), then scaled
 * to cells, so the drawing loops work with bounded numbers. The history combines two sources:
 * rings of kTicks samples read through a common write index, and marks stored as absolute tick
 * numbers. Both are mapped to columns with the oldest on the left. The history is painted in
 * layers, so the order of its loops decides what stays visible.
 */
#include "ui/channel_detail/panels.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include <fmt/format.h>

#include "core/saturating.hpp"
#include "tui/block.hpp"
#include "ui/control_slider/control_slider.hpp"
#include "ui/waveform_util/symmetric_column.hpp"

namespace ui::channel_detail {
namespace {

constexpr tui::Color kPanelBackground = tui::rgb(8, 10, 18);
constexpr std::size_t kTicks = mixer::ChannelOutputBuffer::kTicks;

// The negated comparison catches NaN as well as zero and negatives, so no later cell count or
// brightness is computed from NaN.
float unit(float value) {
  if (!(value > 0.0f)) return 0.0f;
  return value > 1.0f ? 1.0f : value;
}

// The result runs from 0 to `cells` inclusive, because it is a count of lit cells: 0.3 of 20 cells
// gives 6, and 1.0 gives all 20.
std::uint16_t nearest_cell(float fraction, std::uint16_t cells) {
  return core::saturating_round<std::uint16_t>(fraction * static_cast<float>(cells));
}

std::uint8_t scaled(std::uint8_t component, float factor) {
  return core::saturating_cast<std::uint8_t>(std::min(255.0f, static_cast<float>(component) * factor));
}

// Only RGB colours have components to scale; any other kind of colour is returned unchanged, so
// such a channel shows no fading with age.
tui::Color dimmed(tui::Color color, float factor) {
  if (!color.is_rgb()) return color;
  return tui::rgb(scaled(color.r(), factor), scaled(color.g(), factor), scaled(color.b(), factor));
}

// A stored level counts only while the pad is playing. Once the pad stops, or without a player,
// the meter falls to 0 even if the last level is still in the state.
float current_level(const app::AppState& state, std::size_t channel) {
  const audio::player::AudioPlayer* player = state.services.playback->player();
  const std::optional<float>& level = state.ui.pad_levels[channel];
  if (player == nullptr || !player->is_pad_playing(channel) || !level) return 0.0f;
  return unit(*level);
}

float recent_peak(const app::AppState& state, std::size_t channel) {
  const auto& set_at = state.services.mixer.peak_times[channel];
  if (!set_at) return 0.0f;
  const auto now = state.now();
  // A stamp later than `now` counts as recent and is tested first, so the subtraction only runs on
  // a stamp that is not in the future. At exactly kPeakHold the peak is gone.
  const bool recent = now < *set_at || now - *set_at < kPeakHold;
  return recent ? unit(state.services.mixer.peak_levels[channel]) : 0.0f;
}

// The colour follows the cell's place on the meter, not the current level. On a 20-cell meter,
// cells 0 to 13 are green, 14 to 17 yellow and 18 to 19 red.
tui::Color meter_fill_color(float position) {
  if (position > 0.85f) return tui::rgb(255, 60, 60);
  if (position > 0.65f) return tui::rgb(255, 200, 0);
  return tui::rgb(0, 220, 150);
}

// Brightness of history column j of `width`: older columns (to the left)
// are dimmer.
float column_brightness(std::uint16_t j, std::uint16_t width) {
  // The square root makes brightness rise quickly on the left and flatten out towards the right:
  // in 100 columns, column 0 gets 0.3, column 25 gets 0.65 and the last one almost 1.0.
  return 0.3f + 0.7f * std::sqrt(static_cast<float>(j) / static_cast<float>(width));
}

// The entry shown in column j of `width`, oldest first from the write index.
float ring_at(const mixer::ChannelOutputBuffer::Ring& ring, std::size_t write_index, std::uint16_t j,
              std::uint16_t width) {
  // Counts from the oldest entry, so 0 is the oldest. Multiplying before dividing keeps the
  // precision, and j < width keeps the result below kTicks. A panel narrower than the history
  // skips entries, a wider one repeats them.
  const std::size_t age = std::size_t{j} * kTicks / width;
  return unit(mixer::ChannelOutputBuffer::oldest_first(ring, write_index, age));
}

// The column of a mark set at tick `mark`, or none when it is older than
// the history.
std::optional<std::uint16_t> mark_column(std::uint64_t mark, std::uint64_t tick_count, std::uint16_t width) {
  // Saturates at 0 during the first kTicks ticks, when the history is not yet full; a plain
  // unsigned subtraction would wrap and hide every mark.
  const std::uint64_t oldest = core::saturating_sub<std::uint64_t>(tick_count, kTicks);
  if (mark < oldest) return std::nullopt;
  // Unlike in ring_at, age counts back from the newest tick. Subtracting as doubles lets a mark
  // ahead of tick_count come out negative, which the clamp then puts in the last column.
  const double age = static_cast<double>(tick_count) - static_cast<double>(mark);
  const double q = std::clamp(1.0 - age / static_cast<double>(kTicks), 0.0, 1.0);
  // Scaling by width - 1 puts the newest position on the last column instead of one past it: in
  // 101 columns, a mark half the history old lands on column 50. The width must be at least 1,
  // which draw_history_panel ensures.
  return core::saturating_round<std::uint16_t>(q * static_cast<double>(width - 1));
}

template <typename Visit>
void for_column_cells(tui::Buffer& buffer, tui::Rect area, std::uint16_t column, Visit visit) {
  for (std::uint16_t y = area.y; y < area.bottom(); ++y) {
    if (tui::Cell* cell = buffer.cell(column, y)) visit(*cell, y);
  }
}

// `overwrite` selects the kind of mark. Cycle marks replace whatever is in their column, while
// trigger marks draw a line only in blank cells and merely recolour the level column elsewhere, so
// its shape survives.
void draw_marks(tui::Buffer& buffer, tui::Rect area, const mixer::MarkQueue& marks, std::uint64_t tick_count,
                bool overwrite) {
  constexpr tui::Style kTrigger{.fg = tui::rgb(255, 0, 200)};
  constexpr tui::Style kCycle{.fg = tui::rgb(0, 255, 128)};
  for (std::size_t i = 0; i < marks.size(); ++i) {
    const std::optional<std::uint16_t> offset = mark_column(marks[i], tick_count, area.width);
    if (!offset) continue;
    const std::uint16_t column = static_cast<std::uint16_t>(area.x + *offset);
    for_column_cells(buffer, area, column, [&](tui::Cell& cell, std::uint16_t y) {
      if (overwrite) {
        buffer.set_symbol(column, y, "┃", kCycle);
      } else if (cell.symbol() == " ") {
        buffer.set_symbol(column, y, "│", kTrigger);
      } else {
        cell.set_style(kTrigger);
      }
    });
  }
}

}  // namespace

// Lays the row out as label, two blanks, meter, two blanks, text, with 20 columns set aside for
// the last gap and the text. A row 60 wide has a 7-column label, so the meter gets 60 - 7 - 2 - 20
// = 31 cells and the text starts at offset 42.
void draw_level_meter(tui::Buffer& buffer, tui::Rect row, const app::AppState& state, std::size_t channel) {
  if (row.width < 10 || row.height < 1) return;
  const float level = current_level(state, channel);
  const float peak = recent_peak(state, channel);
  const std::uint16_t right = row.right();

  constexpr tui::Style kLabel{.fg = tui::rgb(150, 160, 180), .add_modifier = tui::Modifier::Bold};
  const std::uint16_t label_end =
      control_slider::draw_text(buffer, row.x, row.y, right, control_slider::right_aligned("Peak", 7), kLabel);

  using core::saturating_sub;
  std::uint16_t meter = saturating_sub(saturating_sub(saturating_sub(row.width, static_cast<std::uint16_t>(label_end - row.x)),
                                                      std::uint16_t{2}),
                                       std::uint16_t{20});
  // A narrow row still gets a 4-cell meter, even where that does not fit; the loop's test against
  // `right` cuts off the excess.
  if (meter < 5) meter = 4;
  const std::uint16_t filled = nearest_cell(level, meter);
  const std::uint16_t peak_cell = nearest_cell(peak, meter);

  constexpr tui::Style kPeakMark{.fg = tui::rgb(255, 255, 255), .add_modifier = tui::Modifier::Bold};
  constexpr tui::Style kEmpty{.fg = tui::rgb(40, 50, 60)};
  const std::uint16_t start = core::saturating_add(label_end, std::uint16_t{2});
  for (std::uint16_t i = 0; i < meter; ++i) {
    const std::uint16_t column = core::saturating_add(start, i);
    if (column >= right) break;
    // Tested before the fill so that the peak mark stays visible inside the lit part. Without a
    // recent peak the value is 0 and the mark rests on the first cell.
    if (i == peak_cell) {
      buffer.set_symbol(column, row.y, "▌", kPeakMark);
    } else if (i < filled) {
      const float position = static_cast<float>(i) / static_cast<float>(meter);
      buffer.set_symbol(column, row.y, "█", tui::Style{.fg = meter_fill_color(position)});
    } else {
      buffer.set_symbol(column, row.y, "░", kEmpty);
    }
  }

  // The logarithm of 0 is minus infinity, so silence is given the -60 dB floor directly. A level
  // of 0.5 reads as -6.0 dB.
  const float db = level > 0.0f ? std::max(-60.0f, 20.0f * std::log10(level)) : -60.0f;
  const std::uint16_t text_start = core::saturating_add(start, core::saturating_add(meter, std::uint16_t{2}));
  if (text_start < right) {
    control_slider::draw_text(buffer, text_start, row.y, right, fmt::format("{:.2f} ({:+.1f} dB)", level, db),
                              tui::Style{.fg = tui::rgb(200, 210, 225)});
  }
}

void draw_duck_meter(tui::Buffer& buffer, tui::Rect area, const app::AppState& state, std::size_t channel) {
  if (area.is_empty()) return;
  const audio::player::AudioPlayer* player = state.services.playback->player();
  const float reduction = player != nullptr ? unit(player->get_pad_duck_reduction(channel)) : 0.0f;
  const std::uint16_t width = area.width;
  const std::uint16_t lit = std::min(nearest_cell(reduction, width), width);

  constexpr tui::Style kUnlit{.fg = tui::rgb(30, 35, 45), .bg = kPanelBackground};
  for (std::uint16_t j = 0; j < width; ++j) {
    // j counts from the right edge, so the first `lit` steps are the rightmost cells: a reduction
    // of 0.5 in 40 columns lights the right 20.
    const std::uint16_t column = static_cast<std::uint16_t>(area.right() - 1 - j);
    if (j < lit) {
      // Fades from full brightness at the right edge to half at the leftmost lit cell, so the
      // green part goes from 140 to 70. A single lit cell is handled apart because lit - 1 would
      // divide by zero.
      const float b = lit == 1 ? 1.0f : 1.0f - 0.5f * static_cast<float>(j) / static_cast<float>(lit - 1);
      const tui::Color color = tui::rgb(scaled(255, b), scaled(140, b), 0);
      buffer.set_symbol(column, area.y, "█", tui::Style{.fg = color, .bg = kPanelBackground});
    } else {
      buffer.set_symbol(column, area.y, "░", kUnlit);
    }
  }
}

void draw_history_panel(tui::Buffer& buffer, tui::Rect area, const app::AppState& state, std::size_t channel,
                        tui::Color color) {
  const tui::Block panel{.borders = tui::Borders::Top,
                         .border_type = tui::BorderType::Plain,
                         .border_style = {.fg = tui::rgb(50, 60, 75)},
                         .style = {.bg = kPanelBackground}};
  panel.render(area, buffer);
  const tui::Rect a = panel.inner(area);
  if (a.is_empty()) return;

  const mixer::ChannelOutputBuffer& history = state.services.output_buffer;
  const auto& levels = history.levels[channel];
  const auto& ducks = history.duck_reductions[channel];
  // The centre row and the largest column height both come from the halved height: a height of 9
  // gives row offset 4 and up to 4 cells each way.
  const std::uint16_t center = static_cast<std::uint16_t>(a.y + a.height / 2);
  const float half = static_cast<float>(a.height / 2);

  for (std::uint16_t j = 0; j < a.width; ++j) {
    const float v = ring_at(levels, history.write_index, j, a.width);
    // Near-silent columns are left blank, which lets the centre line show through them later.
    if (v <= 0.01f) continue;
    const tui::Style style{.fg = dimmed(color, column_brightness(j, a.width))};
    waveform_util::draw_symmetric_column(buffer, static_cast<std::uint16_t>(a.x + j), center, a, style, v * half,
                                         v * half);
  }

  // Triggers go first, so a cycle mark in the same column replaces the trigger mark.
  draw_marks(buffer, a, history.trigger_marks[channel], history.tick_count, false);
  draw_marks(buffer, a, history.cycle_marks[channel], history.tick_count, true);

  constexpr tui::Style kCenterLine{.fg = tui::rgb(40, 50, 60)};
  for (std::uint16_t x = a.x; x < a.right(); ++x) {
    // Runs after the levels and marks and fills only blank cells, so it never cuts through either.
    const tui::Cell* cell = buffer.cell(x, center);
    if (cell != nullptr && cell->symbol() == " ") buffer.set_symbol(x, center, "─", kCenterLine);
  }

  // The ducking bars take at most 40% of the height, rounded up: 9 rows allow 4 cells, and a
  // reduction of 0.5 then draws 2. They come last and cover whatever lies in the top rows.
  const float bar_cells = std::ceil(static_cast<float>(a.height) * 0.4f);
  for (std::uint16_t j = 0; j < a.width; ++j) {
    const float v = ring_at(ducks, history.write_index, j, a.width);
    if (v <= 0.02f) continue;
    const float b = column_brightness(j, a.width);
    const tui::Style style{.fg = tui::rgb(scaled(255, b), scaled(100, b), scaled(80, b))};
    // Rounding up gives every reduction above the threshold at least one cell, and the minimum
    // keeps the bar inside the panel.
    const std::uint16_t cells = std::min(a.height, core::saturating_cast<std::uint16_t>(std::ceil(v * bar_cells)));
    for (std::uint16_t k = 0; k < cells; ++k) {
      buffer.set_symbol(static_cast<std::uint16_t>(a.x + j), static_cast<std::uint16_t>(a.y + k), "░", style);
    }
  }
}

}  // namespace ui::channel_detail
