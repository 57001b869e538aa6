/*
 * Builds the parts of a dialog in two ways: the box routines work out a rectangle with saturating
 * arithmetic and paint it straight into the cell buffer, while the text routines return styled
 * lines that a caller still has to render. Nothing is remembered between calls, so the order of
 * calls decides the picture: the dimming pass changes whatever is already in the frame, and a box
 * drawn after it keeps its full colours. Word wrapping trims and splits through local helpers that
 * step over whole UTF-8 characters, yet it measures lines in bytes.
 */
#include "ui/modal.hpp"

#include <algorithm>
#include <string>
#include <utility>

#include "core/saturating.hpp"
#include "core/utf8.hpp"
#include "tui/block.hpp"
#include "tui/clear.hpp"
#include "tui/layout.hpp"
#include "tui/unicode.hpp"
#include "ui/waveform_util.hpp"

namespace ui::modal {
namespace {

constexpr tui::Color kAccent = tui::rgb(0, 255, 200);
constexpr tui::Color kKey = tui::rgb(255, 200, 50);
constexpr tui::Color kMuted = tui::rgb(120, 125, 135);
constexpr std::uint64_t kLongestBar = 0xFFFF;  // no row is wider

tui::Color halved(tui::Color color) {
  if (!color.is_rgb()) return color;
  return tui::rgb(static_cast<std::uint8_t>(color.r() / 2), static_cast<std::uint8_t>(color.g() / 2),
                  static_cast<std::uint8_t>(color.b() / 2));
}

// Sets `length` to the size of the decoded step whether the answer is yes or no, because the
// callers advance by it. Bytes that do not decode count as text, so they stay inside words. Both
// callers pass a non-empty view.
bool is_white_space_at(std::string_view text, std::size_t& length) {
  const core::Utf8Step step = core::decode_utf8_step(text);
  length = step.length;
  return step.valid && tui::is_white_space(step.code_point);
}

std::string_view trim_white_space(std::string_view text) {
  std::size_t length = 0;
  while (!text.empty() && is_white_space_at(text, length)) text.remove_prefix(length);
  // From the back: find the last character that is not white space.
  std::size_t end = 0;
  // Walks forward because characters differ in byte length; `end` keeps the end of the latest
  // visible character. Text of nothing but white space leaves it at 0 and gives an empty view.
  for (std::size_t i = 0; i < text.size(); i += length) {
    if (!is_white_space_at(text.substr(i), length)) end = i + length;
  }
  return text.substr(0, end);
}

// The words are views into `text`, which must outlive them. For "ab  cd" a word closes at index 2,
// the second space changes nothing, and "cd" is pushed after the loop.
std::vector<std::string_view> words_of(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t start = 0;
  bool in_word = false;
  std::size_t length = 0;
  for (std::size_t i = 0; i < text.size(); i += length) {
    const bool space = is_white_space_at(text.substr(i), length);
    if (space && in_word) words.push_back(text.substr(start, i - start));
    if (!space && !in_word) start = i;
    in_word = !space;
  }
  if (in_word) words.push_back(text.substr(start));
  return words;
}

}  // namespace

tui::Rect centred_box(tui::Rect area, std::uint16_t width, std::uint16_t height, std::uint16_t margin_x,
                      std::uint16_t margin_y) {
  // In an area 80 wide with margin 4, a wanted width of 100 becomes 76 and the box starts 2
  // columns into the area.
  const std::uint16_t w = std::min(core::saturating_sub<std::uint16_t>(area.width, margin_x), width);
  const std::uint16_t h = std::min(core::saturating_sub<std::uint16_t>(area.height, margin_y), height);
  return tui::Rect::clamped(static_cast<std::uint16_t>(area.x + (area.width - w) / 2),
                            static_cast<std::uint16_t>(area.y + (area.height - h) / 2), w, h);
}

tui::Block dialog_block(std::string_view title, tui::Color color) {
  return tui::Block{
      .borders = tui::Borders::All,
      .border_type = tui::BorderType::Double,
      .border_style = {.fg = color, .bg = kBackground},
      .style = {.bg = kBackground},
      .title = tui::Line::styled(std::string(" ").append(title).append(" "),
                                 {.fg = color, .add_modifier = tui::Modifier::Bold}),
  };
}

tui::Rect draw_modal_frame(tui::Buffer& buffer, tui::Rect area, std::string_view title, tui::Color color,
                           std::uint16_t width, std::uint16_t height) {
  // On an 80 x 24 screen a wanted 74 x 22 becomes 74 x 20 at (3, 2), and the returned inside is 72
  // x 18 at (4, 3).
  const std::uint16_t w = std::min(core::saturating_sub<std::uint16_t>(area.width, 4), width);
  const std::uint16_t h = std::min(core::saturating_sub<std::uint16_t>(area.height, 4), height);
  const auto x = static_cast<std::uint16_t>((area.width - w) / 2);
  const auto y = static_cast<std::uint16_t>((area.height - h) / 2);
  const tui::Rect box = tui::Rect::clamped(x, y, w, h);

  // Clearing has to come before the block is rendered; the other way round it would wipe the new
  // border and title.
  tui::Clear{}.render(box, buffer);
  dialog_block(title, color).render(box, buffer);

  // A side of zero cells keeps its origin, and a side of one cell moves in by one but saturates to
  // size 0, so the result cannot wrap to a huge width or height.
  return tui::Rect{box.width == 0 ? box.x : static_cast<std::uint16_t>(box.x + 1),
                   box.height == 0 ? box.y : static_cast<std::uint16_t>(box.y + 1),
                   core::saturating_sub<std::uint16_t>(box.width, 2),
                   core::saturating_sub<std::uint16_t>(box.height, 2)};
}

void dim_buffer(tui::Frame& frame) {
  for (tui::Cell& cell : frame.buffer().cells()) {
    cell.fg = halved(cell.fg);
    cell.bg = halved(cell.bg);
  }
}

void downgrade_colors_buffer(tui::Frame& frame) { waveform_util::downgrade_buffer(frame.buffer()); }

tui::Line help_line(std::span<const KeyHint> hints) {
  tui::Line line;
  for (std::size_t i = 0; i < hints.size(); ++i) {
    if (i > 0) line.spans.push_back(tui::Span::raw("  "));
    line.spans.push_back(tui::Span::styled(std::string("[").append(hints[i].key).append("]"),
                                           {.fg = kKey, .add_modifier = tui::Modifier::Bold}));
    line.spans.push_back(tui::Span::styled(std::string(" ").append(hints[i].label), {.fg = kMuted}));
  }
  return line;
}

tui::Line progress_bar_line(std::uint32_t percent, std::uint16_t width, std::uint16_t indent) {
  // Both subtractions stop at 0, so an indent wider than the row gives an empty bar between its
  // brackets. With width 72 and indent 2 the room is 66, the bar 45, and 50 percent fills 45 * 50
  // / 100 = 22 cells, leaving 23 spaces.
  const std::uint16_t room = core::saturating_sub<std::uint16_t>(core::saturating_sub(width, indent), 4);
  const std::uint64_t bar = std::min<std::uint64_t>(45, room);
  // Beyond the widest possible row the bar is clipped anyway; the cap only
  // keeps a wild percentage from building a huge string.
  const std::uint64_t filled = std::min(bar * percent / 100, kLongestBar);
  // Above 100 percent `filled` exceeds `bar`, and the unsigned subtraction would wrap around
  // without this test.
  const std::uint64_t empty = filled >= bar ? 0 : bar - filled;
  std::string body = "[";
  body.append(filled, '=').append(empty, ' ').append("]");
  tui::Line line;
  line.spans.push_back(tui::Span::raw(std::string(indent, ' ')));
  line.spans.push_back(tui::Span::styled(std::move(body), {.fg = kAccent}));
  return line;
}

tui::Rect centered_rect_percent(tui::Rect area) {
  using tui::Constraint;
  const auto rows = tui::split(area, tui::Direction::Vertical,
                               {Constraint::percentage(10), Constraint::percentage(80), Constraint::percentage(10)});
  // Only the middle row is split again, so the result is inset on all four sides.
  const auto columns = tui::split(rows[1], tui::Direction::Horizontal,
                                  {Constraint::percentage(10), Constraint::percentage(80), Constraint::percentage(10)});
  return columns[1];
}

std::vector<tui::Line> wrap_text(std::string_view text, std::uint16_t width, const tui::Style& style) {
  std::vector<tui::Line> lines;
  if (width == 0) return lines;
  auto emit = [&](std::string content) { lines.push_back(tui::Line{{tui::Span::styled(std::move(content), style)}}); };

  std::size_t start = 0;
  // The loop ends when no line feed is left, not when the text runs out. That is why empty text
  // gives one empty line and "a\n" gives two lines.
  while (true) {
    const std::size_t feed = text.find('\n', start);
    const std::string_view piece =
        trim_white_space(text.substr(start, feed == std::string_view::npos ? std::string_view::npos : feed - start));
    if (piece.empty()) {
      lines.push_back(tui::Line{});
    } else {
      std::string current;
      for (const std::string_view word : words_of(piece)) {
        // The first word of a line is taken without a width check, which is how a word longer than
        // `width` gets a line to itself.
        if (current.empty()) {
          current.assign(word);
        } else if (current.size() + 1 + word.size() <= width) {
          current.append(" ").append(word);
        } else {
          emit(std::exchange(current, std::string(word)));
        }
      }
      // The piece is trimmed and not empty, so it holds at least one word and this last line is
      // not blank.
      emit(std::move(current));
    }
    if (feed == std::string_view::npos) break;
    start = feed + 1;
  }
  return lines;
}

}  // namespace ui::modal
