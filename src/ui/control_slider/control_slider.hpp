#pragma once
// The two small row widgets of the channel editor and the text routine they
// share:
// - ControlSlider: "label  ───●───  value" for a value with a range;
// - ControlSelector: "label  ◀ value ▶" for a choice among names;
// - draw_text: writes a text one character per column up to a right bound.
// Both widgets draw nothing into a rectangle narrower than 12 columns or
// without height. Every write is clipped to the buffer. Pure drawing; main
// thread.

#include <cstdint>
#include <string>
#include <string_view>

#include "tui/buffer.hpp"
#include "tui/rect.hpp"
#include "tui/style.hpp"

namespace ui::control_slider {

// Writes `text` from column x of row y, one character per column, patching
// `style` over each cell, while the column is below `right`. Control
// characters are dropped and invalid bytes drawn as U+FFFD. A column outside
// the buffer is skipped but still counts. Returns the column after the last
// character written, or `right` (never less than x) when the text was cut.
std::uint16_t draw_text(tui::Buffer& buffer, std::uint16_t x, std::uint16_t y, std::uint16_t right,
                        std::string_view text, const tui::Style& style);

struct ControlSlider {
  std::string label;
  std::string value_text;  // already formatted
  float fill = 0.0f;       // nominally 0..1; clamped where the knob is placed
  std::uint16_t label_width = 0;
  std::uint16_t value_width = 0;
  bool selected = false;

  void render(tui::Rect area, tui::Buffer& buffer) const;
};

struct ControlSelector {
  std::string label;
  std::string value;
  std::uint16_t label_width = 0;
  bool selected = false;

  void render(tui::Rect area, tui::Buffer& buffer) const;
};

// The label right-aligned in `width` columns (padded on the left with
// spaces, never cut), counting one column per character.
std::string right_aligned(std::string_view label, std::uint16_t width);

}  // namespace ui::control_slider
