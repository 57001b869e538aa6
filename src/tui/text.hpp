#pragma once
// Styled text: a Span is a run of text in one style, a Line a row of spans
// with a style and an optional alignment of its own, a Text a list of lines.
// Widgets draw them; Buffer::set_line writes one directly. Plain values;
// any thread builds them, the main thread draws them.

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tui/style.hpp"

namespace tui {

enum class Alignment : std::uint8_t { Left, Center, Right };

struct Span {
  std::string content{};
  Style style{};

  static Span raw(std::string content) { return Span{std::move(content), {}}; }
  static Span styled(std::string content, Style style) { return Span{std::move(content), style}; }

  std::size_t width() const;
  friend bool operator==(const Span&, const Span&) = default;
};

struct Line {
  std::vector<Span> spans{};
  Style style{};
  std::optional<Alignment> alignment{};

  static Line raw(std::string content) { return Line{{Span::raw(std::move(content))}, {}, {}}; }
  static Line styled(std::string content, Style style) {
    return Line{{Span::styled(std::move(content), style)}, {}, {}};
  }

  std::size_t width() const;
  friend bool operator==(const Line&, const Line&) = default;
};

struct Text {
  std::vector<Line> lines{};
  Style style{};

  static Text raw(std::string content);  // one line per "\n"-separated piece
  friend bool operator==(const Text&, const Text&) = default;
};

}  // namespace tui
