/*
 * Paints in layers, each patched over the one before: the area's style, the block, the gauge
 * style, the filled cells, then the label. The order matters, since a later layer wins where both
 * set a colour.
 */
#include "tui/gauge.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "core/saturating.hpp"

namespace tui {

void Gauge::render(Rect area, Buffer& buffer) const {
  // Laid out in the whole of `area`; what falls outside the buffer is cut.
  if (area.intersection(buffer.area()).is_empty()) return;
  buffer.set_style(area, style);
  Rect inner = area;
  if (block) {
    block->render(area, buffer);
    inner = block->inner(area);
  }
  if (inner.is_empty()) return;

  // NaN is tested first because clamp would pass it through.
  const double r = std::isnan(ratio) ? 0.0 : std::clamp(ratio, 0.0, 1.0);
  // Rounds down to whole cells: 0.42 of 20 columns is 8.4, so 8 are filled.
  const auto filled = core::saturating_cast<std::uint16_t>(std::floor(r * inner.width));
  const Style filled_style{.fg = gauge_style.bg.value_or(Color::reset()),
                           .bg = gauge_style.fg.value_or(Color::reset())};
  buffer.set_style(inner, gauge_style);
  const Rect visible = inner.intersection(buffer.area());
  for (std::uint16_t y = visible.top(); y < visible.bottom(); ++y) {
    for (std::uint16_t x = visible.left(); x < visible.right(); ++x) {
      buffer.set_symbol(x, y, " ", x < inner.x + filled ? filled_style : Style{});
    }
  }

  const Span text = label ? *label : Span::raw(fmt::format("{}%", core::saturating_round<int>(r * 100.0)));
  const std::size_t width = std::min<std::size_t>(text.width(), inner.width);
  // The spare columns are halved, rounding down: a 3-column label in 20 starts 8 in.
  const auto x = static_cast<std::uint16_t>(inner.x + (inner.width - width) / 2);
  const auto y = static_cast<std::uint16_t>(inner.y + inner.height / 2);
  buffer.set_span(x, y, text, width);
}

}  // namespace tui
