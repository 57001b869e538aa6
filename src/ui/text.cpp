/*
 * Cuts a hint text at its brackets in one pass from left to right.
 */
#include "ui/text.hpp"

#include <string>

namespace ui::text {

tui::Line highlight_keys(std::string_view text, const tui::Style& base) {
  tui::Line line;
  // Pieces are empty when the text starts with a key or two keys touch, as in "[a][b]".
  auto add = [&](std::string_view piece, const tui::Style& style) {
    if (!piece.empty()) line.spans.push_back(tui::Span::styled(std::string(piece), style));
  };
  while (!text.empty()) {
    const std::size_t open = text.find('[');
    if (open == std::string_view::npos) {
      add(text, base);
      break;
    }
    add(text.substr(0, open), base);
    const std::size_t close = text.find(']', open + 1);
    if (close == std::string_view::npos) {
      add(text.substr(open), base);
      break;
    }
    add(text.substr(open, close - open + 1), kKeyStyle);
    // For "Press [r] now", open is 6 and close is 8, so 9 bytes go and " now" remains.
    text.remove_prefix(close + 1);
  }
  return line;
}

}  // namespace ui::text
