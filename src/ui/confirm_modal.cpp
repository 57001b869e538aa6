#include "ui/confirm_modal.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "core/saturating.hpp"
#include "tui/paragraph.hpp"
#include "tui/unicode.hpp"
#include "ui/modal.hpp"

namespace ui::confirm_modal {
namespace {

constexpr std::uint16_t kMinWidth = 50;
constexpr std::uint16_t kHeight = 7;
constexpr tui::Color kTitle = tui::rgb(255, 0, 200);
constexpr tui::Color kText = tui::rgb(235, 238, 255);
constexpr tui::Color kDark = tui::rgb(8, 10, 18);

// Half of what is left of the row, or none when less than two cells are.
std::size_t leading_spaces(std::size_t row_width, std::size_t used) {
  const std::size_t left = core::saturating_sub(row_width, used);
  return left >= 2 ? left / 2 : 0;
}

std::string_view trimmed(std::string_view text) {
  constexpr std::string_view kSpace = " \t\n\v\f\r";
  const std::size_t first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

// At least 50 columns, wider when the question needs it: the question is
// one line that is never wrapped, so a narrower box would cut it and leave
// the user to guess what they are confirming (for example the end of "A
// project named \"…\" already exists. Overwrite it?"). The border and one
// free cell on each side come on top of the text; the modal frame keeps the
// box inside the screen, where a still longer question is cut at the border.
std::uint16_t box_width(std::string_view message) {
  constexpr std::size_t kWidest = std::numeric_limits<std::uint16_t>::max();
  const std::size_t wanted = tui::display_width(message) + 4;
  return static_cast<std::uint16_t>(std::clamp<std::size_t>(wanted, kMinWidth, kWidest));
}

std::string button(std::string_view label) { return std::string("[").append(trimmed(label)).append("]"); }

}  // namespace

void draw_confirm_modal(tui::Frame& frame, const app::ConfirmModal& modal) {
  const tui::Rect inner = modal::draw_modal_frame(frame.buffer(), frame.area(), modal.title, kTitle,
                                                     box_width(modal.message), kHeight);
  const std::size_t w = inner.width;

  const tui::Style cancel_style = modal.confirm_selected
                                      ? tui::Style{.fg = tui::rgb(100, 110, 130)}
                                      : tui::Style{.fg = kDark, .bg = kText, .add_modifier = tui::Modifier::Bold};
  const tui::Style confirm_style =
      modal.confirm_selected ? tui::Style{.fg = kDark, .bg = tui::rgb(200, 80, 80), .add_modifier = tui::Modifier::Bold}
                             : tui::Style{.fg = tui::rgb(200, 60, 60)};

  tui::Line question;
  question.spans.push_back(tui::Span::raw(std::string(leading_spaces(w, modal.message.size()), ' ')));
  question.spans.push_back(tui::Span::styled(modal.message, {.fg = kText}));

  tui::Line buttons;
  const std::size_t labels = modal.cancel_label.size() + modal.confirm_label.size() + 12;
  buttons.spans.push_back(tui::Span::raw(std::string(leading_spaces(w, labels), ' ')));
  buttons.spans.push_back(tui::Span::styled(button(modal.cancel_label), cancel_style));
  buttons.spans.push_back(tui::Span::raw("    "));
  buttons.spans.push_back(tui::Span::styled(button(modal.confirm_label), confirm_style));

  tui::Paragraph paragraph{.text = tui::Text{{tui::Line{}, std::move(question), tui::Line{}, std::move(buttons)}}};
  frame.render_widget(paragraph, inner);
}

}  // namespace ui::confirm_modal
