/*
 * Paints the quantize dialog from the modal state alone and keeps nothing between frames. The area
 * is cleared first, then the bordered block is drawn, then a paragraph of nine lines goes inside
 * the border. The three value lines share one row builder that turns a selected flag and an
 * enabled flag into colours and a marker, and the two key lines are derived from the grid table
 * instead of being written out.
 */
#include "ui/quantize_modal.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/saturating.hpp"
#include "tui/block.hpp"
#include "tui/clear.hpp"
#include "tui/paragraph.hpp"
#include "tui/unicode.hpp"
#include "ui/modal.hpp"

namespace ui::quantize_modal {
namespace {

// The borders take two columns and leave 40. The first key line is the widest at 37 cells: two
// blanks, then 7 + 2 + 7 + 2 + 7 + 2 + 8. A longer grid name has to fit in the three that remain.
constexpr std::uint16_t kWidth = 42;
constexpr std::uint16_t kHeight = 13;
constexpr tui::Color kAccent = tui::rgb(0, 255, 200);
constexpr tui::Color kLabel = tui::rgb(120, 130, 150);
constexpr tui::Color kValue = tui::rgb(235, 238, 255);
constexpr tui::Color kDisabled = tui::rgb(60, 65, 80);
constexpr tui::Style kKey{.fg = tui::rgb(255, 200, 50), .add_modifier = tui::Modifier::Bold};
constexpr tui::Style kSelectedValue{.fg = kAccent, .add_modifier = tui::Modifier::Bold};
constexpr std::string_view kMarker = "  <>";

std::string title(const app::QuantizeModalState& modal) {
  // Numbered 1 to 10 here, unlike the key labels of the status line.
  if (modal.target == app::QuantizeTarget::Track) {
    return fmt::format(" Quantize Loop {} Track {} ", modal.loop + 1, modal.track + 1);
  }
  return fmt::format(" Quantize Loop {} ", modal.loop + 1);
}

// A negative number brings its own minus sign, so just the positive case writes one. The longest
// result is "-128 (Earlier)" with 14 characters, which is the field width the shift row is given.
std::string shift_text(std::int8_t shift) {
  if (shift == 0) return "0";
  if (shift > 0) return fmt::format("+{} (Later)", static_cast<int>(shift));
  return fmt::format("{} (Earlier)", static_cast<int>(shift));
}

// Disabled wins over selected: the swing row, when selected while swing does not apply, stays grey
// and shows no marker.
tui::Line value_row(std::string_view label, std::string_view value, std::size_t width, bool selected, bool enabled) {
  const tui::Style label_style{.fg = enabled ? kLabel : kDisabled};
  const tui::Style value_style = !enabled ? tui::Style{.fg = kDisabled} : selected ? kSelectedValue : tui::Style{.fg = kValue};
  tui::Line line;
  line.spans.push_back(tui::Span::styled(std::string(label), label_style));
  // The brackets go around the padded value, so they hold their columns while the value changes,
  // as long as it fits in `width`.
  line.spans.push_back(tui::Span::styled("[" + centered(value, width) + "]", value_style));
  if (selected && enabled) line.spans.push_back(tui::Span::styled(std::string(kMarker), {.fg = kLabel}));
  return line;
}

}  // namespace

std::string centered(std::string_view text, std::size_t width) {
  // Counts screen cells, not bytes, so multi-byte characters are padded correctly.
  const std::size_t used = tui::display_width(text);
  // Saturates at 0 for text that is too wide, where a plain unsigned subtraction would wrap to a
  // huge pad. "1/8T" in 7 cells has pad 3: one blank left, two right.
  const std::size_t pad = core::saturating_sub(width, used);
  const std::size_t left = pad / 2;
  return std::string(left, ' ').append(text).append(pad - left, ' ');
}

tui::Line grid_keys_line(char32_t first_digit, char32_t last_digit) {
  std::vector<const app::QuantizeGrid*> grids;
  for (const app::QuantizeGrid& grid : app::kQuantizeGrids) {
    // Both bounds are inclusive. Grids without a digit are dropped here, which is what lets the
    // sort and the loop below dereference `digit` unchecked.
    if (grid.digit && *grid.digit >= first_digit && *grid.digit <= last_digit) grids.push_back(&grid);
  }
  std::sort(grids.begin(), grids.end(), [](const auto* a, const auto* b) { return *a->digit < *b->digit; });
  tui::Line line;
  line.spans.push_back(tui::Span::raw("  "));
  for (std::size_t i = 0; i < grids.size(); ++i) {
    // The narrowing to char keeps the value for ASCII digits, the range both calls in the dialog
    // ask for.
    const std::string digit(1, static_cast<char>(*grids[i]->digit));
    line.spans.push_back(tui::Span::styled("[" + digit + "]", kKey));
    std::string label = " " + std::string(grids[i]->name);
    if (i + 1 < grids.size()) label += "  ";
    line.spans.push_back(tui::Span::styled(std::move(label), {.fg = kLabel}));
  }
  return line;
}

void draw_quantize_modal(tui::Frame& frame, const app::QuantizeModalState& modal) {
  const tui::Rect box = modal::centred_box(frame.area(), kWidth, kHeight, 4, 2);
  tui::Buffer& buffer = frame.buffer();
  tui::Clear{}.render(box, buffer);
  const tui::Block block{
      .borders = tui::Borders::All,
      .border_type = tui::BorderType::Double,
      .border_style = {.fg = kAccent, .bg = modal::kBackground},
      .style = {.bg = modal::kBackground},
      .title = tui::Line::styled(title(modal), {.fg = kAccent, .add_modifier = tui::Modifier::Bold}),
  };
  block.render(box, buffer);

  const loops::QuantizeParams& params = modal.params;
  // One flag decides both the text and the enabled state of the swing row, so "--" and the grey
  // colour appear together.
  const bool swings = loops::swing_applies(params.note_value);
  const std::string swing = swings ? fmt::format("{}%", params.swing_percent) : std::string("--");
  tui::Line back;
  back.spans = {tui::Span::raw("  "), tui::Span::styled("[ESC]", kKey), tui::Span::styled(" Back", {.fg = kLabel})};
  const tui::Text text{{
      tui::Line{},
      value_row("  Note Value:  ", app::grid_name(params.note_value), 7, modal.row == app::QuantizeRow::Grid, true),
      value_row("  Swing:       ", swing, 7, modal.row == app::QuantizeRow::Swing, swings),
      value_row("  Shift:       ", shift_text(params.shift_ticks), 14, modal.row == app::QuantizeRow::Shift, true),
      tui::Line{},
      grid_keys_line(U'1', U'4'),
      grid_keys_line(U'5', U'9'),
      tui::Line{},
      std::move(back),
  }};
  tui::Paragraph{.text = text}.render(block.inner(box), buffer);
}

}  // namespace ui::quantize_modal
