/*
 * Builds the styled lines the dialogs share and draws a dialog from a callback that describes it.
 * Of the callback's first view only the title and its colour are used, and of the second only the
 * lines, so it must cope with width 0 and give consistent answers within one draw.
 */
#include "ui/status_dialog.hpp"

#include <fmt/format.h>

#include "tui/paragraph.hpp"
#include "ui/modal.hpp"
#include "ui/spinner.hpp"
#include "ui/text.hpp"

namespace ui::status_dialog {

tui::Line text(std::string words, tui::Color colour) {
  return tui::Line{{tui::Span::styled(std::move(words), {.fg = colour})}};
}

// Nothing is put between the pairs, so each text brings its own leading space and any separator.
tui::Line hint(std::initializer_list<std::pair<std::string_view, std::string_view>> keys_and_texts) {
  tui::Line line{{tui::Span::styled("  Press ", {.fg = kMuted})}};
  for (const auto& [name, words] : keys_and_texts) {
    line.spans.push_back(tui::Span::styled(std::string(name), ui::text::kKeyStyle));
    line.spans.push_back(tui::Span::styled(std::string(words), {.fg = kMuted}));
  }
  return line;
}

tui::Line busy_line(std::uint64_t ui_tick) {
  return tui::Line{{tui::Span::styled(fmt::format("  {} ", spinner_frame(ui_tick)),
                                      {.fg = kBusy, .add_modifier = tui::Modifier::Bold}),
                    tui::Span::styled("Please wait", {.fg = kBusy})}};
}

void draw(tui::Frame& frame, std::uint16_t width, std::uint16_t height,
          const std::function<View(std::uint16_t inner_width)>& view_for) {
  // The title is a view, so it must point at text that outlives the callback's return, such as a
  // literal.
  const View heading = view_for(0);
  const tui::Rect inner =
      modal::draw_modal_frame(frame.buffer(), frame.area(), heading.title, heading.title_colour, width, height);
  tui::Paragraph paragraph{.text = tui::Text{view_for(inner.width).lines}};
  frame.render_widget(paragraph, inner);
}

}  // namespace ui::status_dialog
