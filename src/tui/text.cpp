/*
 * Measures styled text by adding display widths up from spans to lines, and splits a plain string
 * into lines at each newline.
 */
#include "tui/text.hpp"

#include <string_view>

#include "tui/unicode.hpp"

namespace tui {

std::size_t Span::width() const { return display_width(content); }

std::size_t Line::width() const {
  std::size_t total = 0;
  for (const Span& span : spans) total += span.width();
  return total;
}

Text Text::raw(std::string content) {
  Text text;
  std::string_view rest = content;
  // Empty input still gives one line, and "a\n" gives two, the second empty.
  while (true) {
    const std::size_t end = rest.find('\n');
    text.lines.push_back(Line::raw(std::string(rest.substr(0, end))));
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return text;
}

}  // namespace tui
