/*
 * Draws the notification box in layers: the cleared background, the part of the frame that is
 * still left, then the message. The frame is kept as an ordered list of cells, so the burning fuse
 * is simply a start index into that list that grows with the toast's progress.
 */
#include "ui/toast.hpp"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <vector>

#include "core/saturating.hpp"
#include "tui/clear.hpp"
#include "tui/paragraph.hpp"
#include "ui/text.hpp"

namespace ui::toast {
namespace {

constexpr std::size_t kMinWidth = 20;
constexpr std::size_t kMaxWidth = 60;
constexpr std::uint16_t kHeight = 3;
constexpr tui::Color kBackground = tui::rgb(8, 10, 18);
constexpr tui::Style kFrameStyle{.fg = tui::rgb(0, 255, 200), .bg = kBackground};
constexpr tui::Style kTextStyle{.fg = tui::rgb(235, 238, 255), .bg = kBackground};

struct PerimeterCell {
  std::uint16_t x;
  std::uint16_t y;
  std::string_view glyph;
};

// The box's frame cells clockwise from the top-left corner: 2 * w + 2 of
// them for a 3-row box.
std::vector<PerimeterCell> perimeter(std::uint16_t x, std::uint16_t y, std::uint16_t w) {
  std::vector<PerimeterCell> cells;
  const auto right = static_cast<std::uint16_t>(x + w - 1);
  const auto middle = static_cast<std::uint16_t>(y + 1);
  const auto bottom = static_cast<std::uint16_t>(y + 2);
  // Each corner is added once and the runs between leave them out. For w = 20 that is 20 cells on
  // top, 1 at the right, 20 at the bottom and 1 at the left, 42 in all. The order matters, since
  // draw_toast hides cells from the front.
  cells.push_back({x, y, "┌"});
  for (std::uint16_t i = static_cast<std::uint16_t>(x + 1); i < right; ++i) cells.push_back({i, y, "─"});
  cells.push_back({right, y, "┐"});
  cells.push_back({right, middle, "│"});
  cells.push_back({right, bottom, "┘"});
  for (std::uint16_t i = static_cast<std::uint16_t>(right - 1); i > x; --i) cells.push_back({i, bottom, "─"});
  cells.push_back({x, bottom, "└"});
  cells.push_back({x, middle, "│"});
  return cells;
}

}  // namespace

void draw_toast(tui::Frame& frame, const app::Notification& toast, std::chrono::steady_clock::time_point now) {
  const tui::Rect area = frame.area();
  // A 10-byte message asks for 16 columns and gets 20, one of 30 bytes gets 36, and one of 60
  // bytes is held to 60.
  const auto w = static_cast<std::uint16_t>(std::clamp(toast.text.size() + 6, kMinWidth, kMaxWidth));
  // On a screen narrower than the box the difference saturates to 0, so the box starts at the left
  // edge.
  const auto x = static_cast<std::uint16_t>(area.x + core::saturating_sub(area.width, w) / 2);
  const auto y = static_cast<std::uint16_t>(area.y + core::saturating_sub<std::uint16_t>(area.height, kHeight) / 2);
  const tui::Rect box = tui::Rect::clamped(x, y, w, kHeight);
  tui::Buffer& buffer = frame.buffer();

  tui::Clear{}.render(box, buffer);
  // Burnt cells are not drawn again, so this fill is what shows in their place.
  buffer.set_style(box, {.bg = kBackground});

  const std::vector<PerimeterCell> cells = perimeter(x, y, w);
  const float p = toast.progress(now);
  // With 42 cells and half the time gone, 21 are hidden and drawing starts at the bottom right
  // corner. The minimum keeps the start index within the list.
  const std::size_t hidden =
      std::min(cells.size(), core::saturating_round<std::size_t>(p * static_cast<float>(cells.size())));
  for (std::size_t i = hidden; i < cells.size(); ++i)
    buffer.set_symbol(cells[i].x, cells[i].y, cells[i].glyph, kFrameStyle);

  const tui::Paragraph text{.text = tui::Text{{ui::text::highlight_keys(toast.text, kTextStyle)}},
                            .style = kTextStyle,
                            .alignment = tui::Alignment::Center};
  // The width is at least 20, so w - 4 cannot go below zero. It leaves the border and one blank
  // column on each side.
  frame.render_widget(text, tui::Rect::clamped(static_cast<std::uint16_t>(x + 2), static_cast<std::uint16_t>(y + 1),
                                               static_cast<std::uint32_t>(w - 4), 1));
}

}  // namespace ui::toast
