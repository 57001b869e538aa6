/*
 * Turns a buffer into strings by walking its cells row by row, left to right. text_rows joins the
 * symbols, while style_grid maps each cell's three colours and modifiers to one character and
 * spells out each distinct combination once through the two describe overloads. Both loop over
 * exactly the buffer's own area, so the cell lookups they dereference are in range.
 */
#include "tui/dump.hpp"

#include <fmt/format.h>

#include <array>
#include <string_view>
#include <tuple>

namespace tui {
namespace {

// Indexed by the NamedColor value, so the order must match that enum: Gray is 7 and DarkGray 8.
constexpr std::array<std::string_view, 16> kNamedColors{
    "Black", "Red", "Green", "Yellow", "Blue", "Magenta", "Cyan", "Gray",
    "DarkGray", "LightRed", "LightGreen", "LightYellow", "LightBlue", "LightMagenta", "LightCyan", "White",
};

// The order here is the order of the names in describe's output, however the flags were combined.
constexpr std::array<std::pair<Modifier, std::string_view>, 9> kModifierNames{{
    {Modifier::Bold, "Bold"},
    {Modifier::Dim, "Dim"},
    {Modifier::Italic, "Italic"},
    {Modifier::Underlined, "Underlined"},
    {Modifier::SlowBlink, "SlowBlink"},
    {Modifier::RapidBlink, "RapidBlink"},
    {Modifier::Reversed, "Reversed"},
    {Modifier::Hidden, "Hidden"},
    {Modifier::CrossedOut, "CrossedOut"},
}};

constexpr std::string_view kGridLetters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

bool is_default_style(const Cell& cell) {
  return cell.fg == Color::reset() && cell.bg == Color::reset() && cell.underline_color == Color::reset() &&
         cell.modifier == Modifier::None;
}

}  // namespace

std::vector<std::string> text_rows(const Buffer& buffer) {
  const Rect area = buffer.area();
  std::vector<std::string> rows;
  for (std::uint16_t y = area.top(); y < area.bottom(); ++y) {
    std::string row;
    for (std::uint16_t x = area.left(); x < area.right(); ++x) row.append(buffer.cell(x, y)->symbol());
    rows.push_back(std::move(row));
  }
  return rows;
}

std::string describe(const Color& color) {
  switch (color.kind()) {
    case Color::Kind::Reset: return "Reset";
    case Color::Kind::Named: return std::string(kNamedColors[static_cast<std::size_t>(color.name())]);
    case Color::Kind::Indexed: return fmt::format("Indexed({})", color.index());
    case Color::Kind::Rgb: return fmt::format("Rgb({},{},{})", color.r(), color.g(), color.b());
  }
  // Only a kind outside the enum gets here.
  return "Reset";
}

std::string describe(Modifier modifier) {
  std::string out;
  for (const auto& [m, name] : kModifierNames) {
    if (!contains(modifier, m)) continue;
    if (!out.empty()) out += '|';
    out.append(name);
  }
  return out.empty() ? "None" : out;
}

StyleGrid style_grid(const Buffer& buffer) {
  using Key = std::tuple<Color, Color, Color, Modifier>;
  std::vector<Key> seen;
  StyleGrid grid;
  const Rect area = buffer.area();
  for (std::uint16_t y = area.top(); y < area.bottom(); ++y) {
    std::string row;
    for (std::uint16_t x = area.left(); x < area.right(); ++x) {
      const Cell& cell = *buffer.cell(x, y);
      if (is_default_style(cell)) {
        row += '.';
        continue;
      }
      const Key key{cell.fg, cell.bg, cell.underline_color, cell.modifier};
      // A linear search; the position in seen is also the position in the legend, and it picks the
      // letter.
      std::size_t index = 0;
      while (index < seen.size() && seen[index] != key) ++index;
      // The first 62 styles get a character of their own. From the 63rd on each shows as '?' but
      // still adds a legend line, so several lines can then start with '?'.
      if (index == seen.size()) {
        seen.push_back(key);
        const char letter = index < kGridLetters.size() ? kGridLetters[index] : '?';
        grid.legend.push_back(fmt::format("{} fg={} bg={} ul={} mod={}", letter, describe(cell.fg), describe(cell.bg),
                                          describe(cell.underline_color), describe(cell.modifier)));
      }
      row += index < kGridLetters.size() ? kGridLetters[index] : '?';
    }
    grid.rows.push_back(std::move(row));
  }
  return grid;
}

}  // namespace tui
