/*
 * Paints one frame of a text-art animation into a centred box, over whatever the frame already
 * holds. The caller passes a start tick and the current tick; their difference picks the frame, so
 * no state is kept between calls. logo_box sizes the box, the area under it is cleared and filled
 * with the modal background, and the text is then copied cell by cell inside a one-cell margin.
 */
#include "ui/animations/logo_spin.hpp"

#include <algorithm>

#include "core/saturating.hpp"
#include "tui/block.hpp"
#include "tui/clear.hpp"
#include "ui/modal.hpp"

namespace ui::animations::logo_spin {
namespace {

constexpr std::uint16_t kMaxWidth = 50;
constexpr std::uint16_t kMaxHeight = 22;
constexpr tui::Color kAccent = tui::rgb(0, 255, 200);

constexpr std::array<std::string_view, kFrameCount> kFrames{
#include "ui/animations/logo_frames.inc"
};

bool is_bold_symbol(char c) { return c == '#' || c == '%' || c == '*' || c == '@'; }

}  // namespace

const std::array<std::string_view, kFrameCount>& frames() { return kFrames; }

tui::Rect logo_box(tui::Rect frame_area) {
  // An 80 x 24 area at the origin gives a box of 50 x 22 at column 15, row 1. An area at most 4
  // wide or 2 high leaves a side of 0, and draw_logo_spin then draws nothing.
  const std::uint16_t width = std::min(core::saturating_sub(frame_area.width, std::uint16_t{4}), kMaxWidth);
  const std::uint16_t height = std::min(core::saturating_sub(frame_area.height, std::uint16_t{2}), kMaxHeight);
  return tui::Rect{static_cast<std::uint16_t>(frame_area.x + (frame_area.width - width) / 2),
                   static_cast<std::uint16_t>(frame_area.y + (frame_area.height - height) / 2), width, height};
}

std::size_t frame_index(std::uint64_t start, std::uint64_t now) {
  // A now earlier than start saturates to 0 and shows frame 0, instead of wrapping to a huge tick
  // count.
  return static_cast<std::size_t>(core::saturating_sub(now, start) % kFrameCount);
}

void draw_logo_spin(tui::Frame& frame, std::uint64_t start, std::uint64_t now) {
  const tui::Rect box = logo_box(frame.area());
  if (box.is_empty()) return;
  tui::Buffer& buffer = frame.buffer();
  frame.render_widget(tui::Clear{}, box);
  frame.render_widget(tui::Block{.style = {.bg = modal::kBackground}}, box);

  // Centres art of 42 columns: a box 50 wide at column 15 starts the art at 15 + 1 + 4 = 20.
  const std::uint32_t first_column = box.x + 1u + core::saturating_sub(box.width, std::uint16_t{42}) / 2u;
  const std::uint32_t column_end = std::uint32_t{box.x} + box.width - 1u;  // first column not drawn
  const std::uint32_t row_end = std::uint32_t{box.y} + box.height - 1u;    // first row not drawn
  std::string_view text = kFrames[frame_index(start, now)];
  std::uint32_t row = box.y + 1u;
  while (row < row_end) {
    const std::size_t line_end = text.find('\n');
    std::string_view line = text.substr(0, line_end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    for (std::size_t j = 0; j < line.size(); ++j) {
      const std::uint32_t column = first_column + static_cast<std::uint32_t>(j);
      if (column >= column_end) break;
      // Cells outside the buffer are skipped by the buffer itself.
      const tui::Style style{.fg = kAccent,
                             .bg = modal::kBackground,
                             .add_modifier = is_bold_symbol(line[j]) ? tui::Modifier::Bold : tui::Modifier::None};
      buffer.set_stringn(static_cast<std::uint16_t>(column), static_cast<std::uint16_t>(row), line.substr(j, 1), 1,
                         style);
    }
    if (line_end == std::string_view::npos) break;
    text.remove_prefix(line_end + 1);
    ++row;
  }
}

}  // namespace ui::animations::logo_spin
