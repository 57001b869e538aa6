#include "tui/unicode.hpp"

#include <utf8proc.h>

#include <algorithm>

#include "core/utf8.hpp"

namespace tui {
namespace {

constexpr bool is_printable_ascii(unsigned char byte) { return byte >= 0x20 && byte < 0x7F; }

// Decodes one code point from the front of `rest`, advancing it. Ill-formed
// bytes come back as U+FFFD.
char32_t take_code_point(std::string_view& rest) {
  const core::Utf8Step step = core::decode_utf8_step(rest);
  rest.remove_prefix(step.length);
  return step.valid ? step.code_point : core::kReplacementCharacter;
}

}  // namespace

std::uint8_t code_point_width(char32_t code_point) {
  if (core::is_control_char(code_point)) return 0;
  const int width = utf8proc_charwidth(static_cast<utf8proc_int32_t>(code_point));
  return static_cast<std::uint8_t>(std::clamp(width, 0, 2));
}

bool is_white_space(char32_t c) {
  // The White_Space property, which utf8proc exposes only through categories.
  switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20: case 0x85: case 0xA0:
    case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

std::optional<Grapheme> GraphemeIterator::next() {
  while (!rest_.empty()) {
    const auto lead = static_cast<unsigned char>(rest_[0]);
    // Fast path: printable ASCII followed by ASCII (or nothing) is a cluster of
    // its own, since no ASCII character joins a printable one.
    if (is_printable_ascii(lead) && (rest_.size() == 1 || static_cast<unsigned char>(rest_[1]) < 0x80)) {
      const std::string_view symbol = rest_.substr(0, 1);
      rest_.remove_prefix(1);
      return Grapheme{symbol, 1};
    }

    cluster_.clear();
    std::uint8_t width = 0;
    utf8proc_int32_t state = 0;
    std::optional<char32_t> previous;
    while (!rest_.empty()) {
      std::string_view peek = rest_;
      const char32_t c = take_code_point(peek);
      if (core::is_control_char(c)) {
        // Dropped, and it ends the cluster: a control character always breaks.
        rest_ = peek;
        if (previous) break;
        continue;
      }
      if (previous && utf8proc_grapheme_break_stateful(static_cast<utf8proc_int32_t>(*previous),
                                                       static_cast<utf8proc_int32_t>(c), &state)) {
        break;
      }
      rest_ = peek;
      core::append_utf8(cluster_, c);
      width = std::max(width, code_point_width(c));
      previous = c;
    }
    if (width > 0) return Grapheme{cluster_, width};
  }
  return std::nullopt;
}

std::size_t display_width(std::string_view text) {
  std::size_t width = 0;
  GraphemeIterator it(text);
  while (auto g = it.next()) width += g->width;
  return width;
}

std::string fit_to_width(std::string_view text, std::size_t width) {
  if (display_width(text) <= width) {
    std::string kept;
    GraphemeIterator graphemes(text);
    while (const auto g = graphemes.next()) kept += g->symbol;
    return kept;
  }
  if (width == 0) return {};
  std::string cut;
  std::size_t used = 0;
  GraphemeIterator graphemes(text);
  while (const auto g = graphemes.next()) {
    if (used + g->width > width - 1) break;
    cut += g->symbol;
    used += g->width;
  }
  cut += "…";
  return cut;
}

}  // namespace tui
