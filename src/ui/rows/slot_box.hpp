#pragma once
// What the three rows under the CREATE body have in common: ten boxes side
// by side, each a bordered two-line paragraph (the slot's key label, then
// its name or state), and the rule that decides which row has the focus.
// Main thread (drawing).

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "app/router.hpp"
#include "tui/block.hpp"
#include "tui/buffer.hpp"
#include "tui/color.hpp"
#include "tui/rect.hpp"
#include "tui/text.hpp"

namespace ui::rows {

inline constexpr std::size_t kSlotCount = 10;
inline constexpr tui::Color kBoxBackground = tui::rgb(8, 10, 18);
inline constexpr tui::Color kWhite = tui::rgb(255, 255, 255);

// One box: line 1 is "[" + label + "]", line 2 the spans given.
struct SlotBox {
  std::string label;
  tui::Style label_style{};
  std::vector<tui::Span> text{};
  tui::BorderType border_type = tui::BorderType::Rounded;
  tui::Color border_color = kWhite;
  tui::Color background = kBoxBackground;
  std::optional<tui::Line> title{};

  friend bool operator==(const SlotBox&, const SlotBox&) = default;
};

// Draws the box over `area`: all four borders of its type in its border
// colour on the panel background, the box filled with its background.
void draw_slot_box(tui::Buffer& buffer, tui::Rect area, const SlotBox& box);

// The ten Ratio(1, 10) areas of a row.
std::vector<tui::Rect> slot_areas(tui::Rect row);

// The width inside a box's borders.
inline std::uint16_t inner_width(const tui::Rect& box) { return box.width >= 2 ? box.width - 2 : 0; }

enum class FocusedRow : std::uint8_t { Pads, Loops, Scenes };

// The current route when it is a pads, loops or scenes route, else the
// newest such route of the history: loops give the loops row, scenes the
// scenes row, anything else (none included) the pads row.
FocusedRow focused_row(const app::Location& location);

// A colour with each channel divided by `divisor` (integer division).
tui::Color divided(tui::Color color, std::uint8_t divisor);

}  // namespace ui::rows
