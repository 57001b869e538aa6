#pragma once
// Gauge: a horizontal progress bar of whole cells with a centred label. The
// filled part shows the gauge style with its colours swapped (the bar's
// foreground colour becomes the filled cells' background); the label is drawn
// over both parts in its own style patched over those cells. Main thread.

#include <optional>

#include "tui/block.hpp"
#include "tui/buffer.hpp"
#include "tui/rect.hpp"
#include "tui/style.hpp"
#include "tui/text.hpp"

namespace tui {

struct Gauge {
  std::optional<Block> block{};
  double ratio = 0.0;         // 0 to 1; outside values (and NaN) are clamped
  std::optional<Span> label{};  // default: the rounded percentage, "42%"
  Style style{};                // patched over the whole area first
  Style gauge_style{};          // fg: the filled colour, bg: the unfilled one

  void render(Rect area, Buffer& buffer) const;
};

}  // namespace tui
