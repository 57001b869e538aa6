/*
 * Lays out a licence text with light markup and shows the part that the scroll position selects.
 * Each source line becomes styled spans, headings in one style and body text with bold parts, and
 * these are wrapped into screen rows. Every draw wraps the whole text again for the current width
 * and writes the row count and the visible height back into the licence state. The scrollbar reads
 * those two values, so they must be stored before it is drawn; the scroll position itself is read
 * and not changed.
 */
#include "ui/pack_license_modal.hpp"

#include <fmt/format.h>
#include <utf8proc.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "core/utf8.hpp"
#include "tui/paragraph.hpp"
#include "ui/modal.hpp"

namespace ui::pack_license_modal {
namespace {

using tui::Span;
using tui::Style;

constexpr tui::Color kHeading = tui::rgb(137, 180, 250);
constexpr tui::Color kBody = tui::rgb(205, 214, 244);
constexpr tui::Color kScrollbar = tui::rgb(108, 112, 134);
constexpr std::uint16_t kWidth = 74;
constexpr std::uint16_t kHeight = 22;

// The no-break spaces U+00A0 and U+202F count as white space, so lines may break there. The range
// ending at U+200A leaves out the zero-width space U+200B, which stays part of its word.
bool is_white_space(char32_t c) {
  if (c == U' ' || (c >= U'\t' && c <= U'\r') || c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
      c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000) {
    return true;
  }
  return false;
}

// The words of `text`, split at white space.
std::vector<std::string_view> words_of(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t start = std::string_view::npos;
  std::size_t at = 0;
  while (at < text.size()) {
    const core::Utf8Step step = core::decode_utf8_step(text.substr(at));
    // Bytes that do not decode are kept as part of the word around them, and the step's length
    // still moves the scan on.
    const bool space = step.valid && is_white_space(step.code_point);
    if (space && start != std::string_view::npos) {
      words.push_back(text.substr(start, at - start));
      start = std::string_view::npos;
    } else if (!space && start == std::string_view::npos) {
      start = at;
    }
    at += step.length;
  }
  if (start != std::string_view::npos) words.push_back(text.substr(start));
  return words;
}

// Splits a line at pairs of "**": "a **b** c" gives plain "a ", bold "b" and plain " c". The
// markers themselves are dropped.
std::vector<Span> body_spans(std::string_view line) {
  const Style plain{.fg = kBody};
  const Style bold{.fg = kBody, .add_modifier = tui::Modifier::Bold};
  std::vector<Span> spans;
  std::string_view rest = line;
  while (true) {
    const std::size_t open = rest.find("**");
    if (open == std::string_view::npos) break;
    if (open > 0) spans.push_back(Span::styled(std::string(rest.substr(0, open)), plain));
    const std::size_t close = rest.find("**", open + 2);
    // A marker without a partner is shown as it stands, and the rest of the line stays plain.
    if (close == std::string_view::npos) {
      spans.push_back(Span::styled("**", plain));
      rest = rest.substr(open + 2);
      break;
    }
    spans.push_back(Span::styled(std::string(rest.substr(open + 2, close - open - 2)), bold));
    rest = rest.substr(close + 2);
  }
  if (!rest.empty()) spans.push_back(Span::styled(std::string(rest), plain));
  return spans;
}

std::int64_t rounded(double value) { return static_cast<std::int64_t>(std::round(value)); }

// Expects more wrapped lines than visible rows, as its caller checks; `hidden` is then at least 1
// and the divisor `span` is positive.
void draw_scrollbar(tui::Buffer& buffer, tui::Rect text_area, const app::PackLicenseState& license) {
  // Fewer than three rows leave no track between the arrows.
  if (text_area.height < 3 || text_area.width == 0) return;
  const Style style{.fg = kScrollbar};
  const auto x = static_cast<std::uint16_t>(text_area.right() - 1);
  const std::int64_t view = text_area.height;
  const std::int64_t track = view - 2;
  const std::int64_t hidden = static_cast<std::int64_t>(license.line_count) - static_cast<std::int64_t>(license.view_height);
  const std::int64_t position = std::clamp<std::int64_t>(static_cast<std::int64_t>(license.scroll), 0, std::max<std::int64_t>(hidden - 1, 0));
  const double span = static_cast<double>(hidden - 1 + view);
  // With 60 lines, 19 visible rows and scroll 10, the track is 17 and the span 59: the start is
  // 170 / 59, rounded to 3, and the end 493 / 59, rounded to 8, so the thumb covers 5 cells.
  // Limiting the start to track - 1 leaves room for at least one cell.
  const std::int64_t start = std::clamp<std::int64_t>(rounded(static_cast<double>(position * track) / span), 0, track - 1);
  const std::int64_t end = std::clamp<std::int64_t>(rounded(static_cast<double>((position + view) * track) / span), 0, track);
  // Rounding can make start and end equal in a very long text; the minimum of 1 keeps the thumb
  // visible.
  const std::int64_t length = std::max<std::int64_t>(1, end - start);
  buffer.set_string(x, text_area.y, "▲", style);
  buffer.set_string(x, static_cast<std::uint16_t>(text_area.bottom() - 1), "▼", style);
  for (std::int64_t i = 0; i < track; ++i) {
    const bool thumb = i >= start && i < start + length;
    buffer.set_string(x, static_cast<std::uint16_t>(text_area.y + 1 + i), thumb ? "█" : "║", style);
  }
}

}  // namespace

std::vector<tui::Line> wrap_spans(std::span<const tui::Span> spans, std::size_t width) {
  if (width == 0) return {};
  // Starting with one line means that spans without any words still give one empty row.
  std::vector<tui::Line> lines(1);
  // Bytes used on the last line, joining spaces included. It carries over from span to span, so
  // bold and plain words share a line.
  std::size_t length = 0;
  for (const Span& span : spans) {
    for (const std::string_view word : words_of(span.content)) {
      const std::size_t k = word.size();
      // The test for a non-empty line keeps an overlong word from leaving a blank row before it;
      // such a word is not broken. At width 71, a line of 65 bytes takes a word of 5 but not one
      // of 6.
      if (length > 0 && length + 1 + k > width) {
        lines.emplace_back();
        lines.back().spans.push_back(Span::styled(std::string(word), span.style));
        length = k;
      } else if (length > 0) {
        lines.back().spans.push_back(Span::raw(" "));
        lines.back().spans.push_back(Span::styled(std::string(word), span.style));
        length += 1 + k;
      } else {
        lines.back().spans.push_back(Span::styled(std::string(word), span.style));
        length = k;
      }
    }
  }
  return lines;
}

std::vector<tui::Line> license_line(std::string_view line, std::size_t width) {
  // A blank source line must still take a row, or paragraphs would run together.
  if (line.empty()) return {tui::Line{}};
  // The space in each prefix keeps "# " from matching a "## " line. Deeper headings such as "### "
  // match neither and are shown as body text, hashes included.
  for (const std::string_view prefix : {std::string_view("# "), std::string_view("## ")}) {
    if (line.starts_with(prefix)) {
      // The heading text skips the bold parsing, so any "**" in it is shown. The local span may go
      // out of scope because wrapping copies each word.
      const Span heading = Span::styled(std::string(line.substr(prefix.size())),
                                        Style{.fg = kHeading, .add_modifier = tui::Modifier::Bold});
      return wrap_spans(std::span(&heading, 1), width);
    }
  }
  const std::vector<Span> spans = body_spans(line);
  return wrap_spans(spans, width);
}

void draw_pack_license_modal(tui::Buffer& buffer, tui::Rect area, app::PackLicenseState& license) {
  const tui::Rect inner = modal::draw_modal_frame(buffer, area, fmt::format("License — {}", license.pack_name), kHeading,
                                                  kWidth, kHeight);
  if (inner.is_empty()) {
    // A window too small for any text reports no visible rows instead of keeping the height from
    // an earlier draw.
    license.view_height = 0;
    return;
  }
  // The last inner row is kept for the key hints. The inside is not empty here, so its height is
  // at least 1 and the subtraction cannot wrap.
  const tui::Rect text_area{inner.x, inner.y, inner.width, static_cast<std::uint16_t>(inner.height - 1)};
  const tui::Rect hint_row{inner.x, static_cast<std::uint16_t>(inner.bottom() - 1), inner.width, 1};
  // Wrapping one column short leaves the right column to the scrollbar: an inside of 72 columns
  // wraps at 71.
  const std::size_t wrap_width = text_area.width > 0 ? text_area.width - 1u : 0u;
  std::vector<tui::Line> wrapped;
  for (const std::string& line : license.lines) {
    std::vector<tui::Line> pieces = license_line(line, wrap_width);
    wrapped.insert(wrapped.end(), std::make_move_iterator(pieces.begin()), std::make_move_iterator(pieces.end()));
  }
  license.view_height = text_area.height;
  // Counts wrapped rows, not source lines, so it changes with the window's width.
  license.line_count = wrapped.size();
  std::vector<tui::Line> shown;
  // A scroll position past the end, for instance after a wider window shortened the text, shows an
  // empty page and reads nothing out of range.
  for (std::size_t i = license.scroll; i < wrapped.size() && shown.size() < text_area.height; ++i) shown.push_back(wrapped[i]);
  tui::Paragraph{.text = tui::Text{std::move(shown), {}}}.render(text_area, buffer);
  if (license.line_count > license.view_height) draw_scrollbar(buffer, text_area, license);
  const std::vector<modal::KeyHint> hints{{"↑/↓", "scroll"}, {"PGUP/PGDN", "page"}, {"ESC", "close"}};
  tui::render_line(modal::help_line(hints), hint_row, tui::Alignment::Left, buffer);
}

}  // namespace ui::pack_license_modal
