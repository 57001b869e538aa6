/*
 * Paints the box from back to front: border and background, then the logo, then one column for
 * each moment on record, so sounding columns are drawn over the logo. The history is right-aligned
 * and its left part stays blank until the ring buffer has filled. For each column the code picks
 * one tick, reads every channel's level there, takes the height from the loudest and mixes the
 * colour by each channel's share of the sum. The state is only read.
 */
#include "ui/output_history/output_history.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>

#include "core/saturating.hpp"
#include "mixer/channel_detail.hpp"
#include "mixer/output_buffer.hpp"
#include "tui/block.hpp"
#include "ui/logo.hpp"
#include "ui/waveform_util/symmetric_column.hpp"

namespace ui::output_history {
namespace {

using Buffer = ::mixer::ChannelOutputBuffer;

constexpr tui::Color kBackground = tui::rgb(8, 10, 18);
constexpr tui::Color kQuietBorder = tui::rgb(60, 70, 85);
constexpr std::size_t kLogoColumns = 40;

// Recording is tested across all slots before armed, so one recording slot turns the border red
// even while others are armed.
tui::Color border_color(const app::AppState& state) {
  const auto& slots = state.services.loops.slots();
  const auto any = [&](auto test) { return std::any_of(slots.begin(), slots.end(), test); };
  if (any([](const loops::LoopSlot& slot) { return slot.state.is_recording(); })) return tui::rgb(255, 0, 0);
  if (any([](const loops::LoopSlot& slot) { return slot.state.is_armed(); })) return tui::rgb(255, 255, 0);
  return kQuietBorder;
}

// A colour set in the mixer wins over the one derived from the pad's sample type; a channel with
// neither a colour nor a sample gets the quiet border grey.
tui::Color channel_color(const app::AppState& state, std::size_t channel) {
  if (const auto& named = state.services.mixer.colors[channel]) return ::mixer::rgb(*named);
  const auto& path = state.services.drum_pads.pad(channel).path;
  return path ? ::mixer::auto_color(state.services.sample_types.get(*path)) : kQuietBorder;
}

// The logo's rectangle: from x + 3, at most 40 columns, 7 rows centred in the
// box's inner rows; cut to the box, so a box lower than the logo never draws
// over the pane beneath it.
tui::Rect logo_area(tui::Rect area, tui::Rect inner) {
  // Starting at x + 3, a width of area.width - 4 ends just before the right border: a box 30 wide
  // gives the logo 26 columns. The test for less than 4 keeps the subtraction from going below
  // zero.
  const std::uint16_t width = area.width < 4 ? 0 : std::min<std::uint16_t>(area.width - 4, kLogoColumns);
  const std::uint16_t top = inner.height < 7 ? inner.y : inner.y + (inner.height - 7) / 2;
  return tui::Rect::clamped(core::saturating_add<std::uint16_t>(area.x, 3), top, width, 7).intersection(area);
}

void draw_logo(tui::Buffer& buffer, tui::Rect logo) {
  const tui::Style style{.fg = tui::rgb(0, 255, 200), .bg = kBackground};
  if (logo.is_empty()) return;
  for (std::size_t i = 0; i < kLogo.size() && i < logo.height; ++i) {
    std::string line(kLogo[i]);
    // Padding lets a short logo row paint the logo's background across the whole width.
    line.resize(kLogoColumns, ' ');
    buffer.set_stringn(logo.x, static_cast<std::uint16_t>(logo.y + i), line, logo.width, style);
  }
}

float reading(const Buffer::Ring& ring, std::size_t write_index, std::size_t age) {
  const float level = Buffer::oldest_first(ring, write_index, age);
  // NaN is tested first because its comparisons are false, so clamping would let it through into
  // the sum and the blend.
  return std::isnan(level) ? 0.0f : std::clamp(level, 0.0f, 1.0f);
}

// One colour channel of a contributing channel, faded by the column's age.
double faded(std::uint8_t value, double fade) { return std::floor(std::clamp(value * fade, 0.0, 255.0)); }

}  // namespace

void draw_output_history_box(tui::Buffer& buffer, tui::Rect area, const app::AppState& state) {
  const tui::Block box{
      .borders = tui::Borders::All,
      .border_type = tui::BorderType::Rounded,
      .border_style = {.fg = border_color(state), .bg = kBackground},
      .style = {.bg = kBackground},
  };
  box.render(area, buffer);
  const tui::Rect inner = area.inner(1, 1);
  const tui::Rect logo = logo_area(area, inner);
  draw_logo(buffer, logo);
  // From here on the inside has at least one column and one row, which the divisions by `columns`
  // below rely on.
  if (area.width < 3 || area.height < 3) return;

  const Buffer& history = state.services.output_buffer;
  const std::uint64_t written = std::min<std::uint64_t>(history.tick_count, Buffer::kTicks);
  const std::uint64_t columns = inner.width;
  const std::uint64_t half = inner.height / 2;
  const std::uint16_t centre = static_cast<std::uint16_t>(inner.y + half);
  // With 120 columns and 60 of 240 ticks written, 30 columns are filled and the loop runs over j =
  // 90 to 119.
  const std::uint64_t filled = columns * written / Buffer::kTicks;
  std::array<tui::Color, Buffer::kChannels> colors{};
  for (std::size_t k = 0; k < colors.size(); ++k) colors[k] = channel_color(state, k);

  for (std::uint64_t j = columns - filled; j < columns; ++j) {
    // The square root brightens quickly from the left: 0.3 at the first column, 0.65 a quarter of
    // the way across, and close to 1 at the right edge.
    const double fade = 0.3 + 0.7 * std::sqrt(static_cast<double>(j) / static_cast<double>(columns));
    // Spreads the ring over the width. At 120 columns, column j reads tick 2j and every second
    // tick is skipped; a box wider than 240 columns repeats ticks.
    const std::size_t index = static_cast<std::size_t>(j * Buffer::kTicks / columns);
    std::array<float, Buffer::kChannels> levels{};
    float loudest = 0.0f;
    float sum = 0.0f;
    for (std::size_t k = 0; k < levels.size(); ++k) {
      levels[k] = reading(history.levels[k], history.write_index, index);
      loudest = std::max(loudest, levels[k]);
      // The blend below uses the same 0.01 threshold. The two must match, or the weights would no
      // longer be shares of this sum.
      if (levels[k] > 0.01f) sum += levels[k];
    }
    const auto x = static_cast<std::uint16_t>(inner.x + j);
    if (loudest < 0.02f) {
      const bool under_logo = x >= logo.x && x < logo.x + logo.width;
      // With a single inner row `half` is 0 and the row above the centre would be the border, so
      // the quiet mark is left out. It also leaves the logo's columns alone.
      if (half >= 1 && !under_logo) {
        buffer.set_symbol(x, static_cast<std::uint16_t>(centre - 1), "▁", {.fg = tui::rgb(40, 50, 60)});
      }
      continue;
    }
    double r = 0.0;
    double g = 0.0;
    double b = 0.0;
    const double total = std::max(static_cast<double>(sum), 0.001);
    for (std::size_t k = 0; k < levels.size(); ++k) {
      if (!(levels[k] > 0.01f) || !colors[k].is_rgb()) continue;
      // Levels of 0.6 and 0.2 give weights 0.75 and 0.25. A channel whose colour is not RGB adds
      // nothing here, though its level is part of the total.
      const double weight = levels[k] / total;
      r += weight * faded(colors[k].r(), fade);
      g += weight * faded(colors[k].g(), fade);
      b += weight * faded(colors[k].b(), fade);
    }
    const tui::Color blend = tui::rgb(static_cast<std::uint8_t>(std::clamp(r, 0.0, 255.0)),
                                      static_cast<std::uint8_t>(std::clamp(g, 0.0, 255.0)),
                                      static_cast<std::uint8_t>(std::clamp(b, 0.0, 255.0)));
    // The height is in rows and may be fractional: a level of 0.5 with 5 rows on each side reaches
    // 2.5 rows up and down.
    const float extent = loudest * static_cast<float>(half);
    waveform_util::draw_symmetric_column(buffer, x, centre, inner, {.fg = blend}, extent, extent);
  }
}

}  // namespace ui::output_history
