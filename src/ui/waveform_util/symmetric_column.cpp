#include "ui/waveform_util/symmetric_column.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include "core/saturating.hpp"

namespace ui::waveform_util {
namespace {

constexpr std::array<std::string_view, 8> kUpwardTips{"▁", "▂", "▃", "▄", "▅", "▆", "▇", "█"};
constexpr std::array<std::string_view, 8> kDownwardTips{"▔", "▔", "▔", "▀", "▀", "▀", "▀", "█"};

// The cells of one side: how many, and whether the last is a tip.
struct Extent {
  std::uint32_t cells = 0;
  bool tip = false;
  std::size_t tip_index = 0;
};

Extent measure(float v) {
  if (!std::isfinite(v) || v <= 0.0f) return {};
  const auto cells = core::saturating_cast<std::uint32_t>(std::ceil(v));
  const auto whole = core::saturating_cast<std::uint32_t>(std::floor(v));
  return Extent{cells, whole < cells, tip_index(v)};
}

void put(tui::Buffer& buffer, std::uint16_t x, std::uint16_t y, const tui::Rect& clip, std::string_view symbol,
         const tui::Style& style) {
  if (!clip.contains(x, y)) return;
  buffer.set_symbol(x, y, symbol, style);
}

}  // namespace

std::size_t tip_index(float extent) {
  if (!std::isfinite(extent) || extent <= 0.0f) return 0;
  const float fraction = extent - std::floor(extent);
  const auto x = core::saturating_round<std::uint32_t>(fraction * 8.0f);
  return x == 0 ? 0 : std::min<std::uint32_t>(x, 8) - 1;
}

std::string_view upward_tip(std::size_t index) { return kUpwardTips[std::min<std::size_t>(index, 7)]; }
std::string_view downward_tip(std::size_t index) { return kDownwardTips[std::min<std::size_t>(index, 7)]; }

void draw_symmetric_column(tui::Buffer& buffer, std::uint16_t x, std::uint16_t center_y, tui::Rect clip,
                           const tui::Style& style, float up, float down) {
  const tui::Rect visible = clip.intersection(buffer.area());
  if (visible.is_empty() || x < visible.left() || x >= visible.right()) return;

  // Upwards: rows centre - 1, centre - 2, ...; once they reach row 0 every
  // further cell lands there too, so only the last of them shows. Rows only
  // fall, so the walk starts at the clip's bottom row and ends at its top.
  const Extent above = measure(up);
  const std::uint32_t first_up = center_y >= visible.bottom() ? std::uint32_t{center_y} - visible.bottom() : 0;
  for (std::uint32_t k = first_up; k < above.cells; ++k) {
    const std::uint32_t offset = k + 1;
    const std::uint16_t row = offset >= center_y ? 0 : static_cast<std::uint16_t>(center_y - offset);
    if (row < visible.top()) break;
    if (row == 0) k = above.cells - 1;
    const bool last = k + 1 == above.cells;
    put(buffer, x, row, visible, last && above.tip ? upward_tip(above.tip_index) : kFullBlock, style);
    if (row == 0) break;
  }

  // Downwards: rows centre, centre + 1, ..., from the clip's top row to its
  // bottom row.
  const Extent below = measure(down);
  const std::uint32_t first_down = center_y < visible.top() ? std::uint32_t{visible.top()} - center_y : 0;
  for (std::uint32_t k = first_down; k < below.cells; ++k) {
    const std::uint32_t row = std::uint32_t{center_y} + k;
    if (row >= visible.bottom()) break;
    const bool last = k + 1 == below.cells;
    put(buffer, x, static_cast<std::uint16_t>(row), visible,
        last && below.tip ? downward_tip(below.tip_index) : kFullBlock, style);
  }
}

}  // namespace ui::waveform_util
