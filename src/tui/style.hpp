#pragma once
// Styles: what a drawing call changes about the cells it writes. A style is a
// patch: an absent colour keeps the cell's colour, and modifiers are added or
// removed on top of the cell's. Plain aggregates, built with designated
// initialisers:
//
//   tui::Style{.fg = tui::rgb(0, 255, 200), .add_modifier = tui::Modifier::Bold}
//
// Plain values; any thread.

#include <cstdint>
#include <optional>

#include "tui/color.hpp"

namespace tui {

enum class Modifier : std::uint16_t {
  None = 0,
  Bold = 1 << 0,
  Dim = 1 << 1,
  Italic = 1 << 2,
  Underlined = 1 << 3,
  SlowBlink = 1 << 4,
  RapidBlink = 1 << 5,
  Reversed = 1 << 6,
  Hidden = 1 << 7,
  CrossedOut = 1 << 8,
};

constexpr Modifier operator|(Modifier a, Modifier b) {
  return static_cast<Modifier>(static_cast<std::uint16_t>(a) | static_cast<std::uint16_t>(b));
}
constexpr Modifier operator&(Modifier a, Modifier b) {
  return static_cast<Modifier>(static_cast<std::uint16_t>(a) & static_cast<std::uint16_t>(b));
}
constexpr Modifier operator~(Modifier a) { return static_cast<Modifier>(~static_cast<std::uint16_t>(a) & 0x1FF); }
constexpr Modifier& operator|=(Modifier& a, Modifier b) { return a = a | b; }
constexpr Modifier& operator&=(Modifier& a, Modifier b) { return a = a & b; }
// True when every bit of `wanted` is set in `set`.
constexpr bool contains(Modifier set, Modifier wanted) { return (set & wanted) == wanted; }

struct Style {
  std::optional<Color> fg{};
  std::optional<Color> bg{};
  std::optional<Color> underline_color{};
  Modifier add_modifier = Modifier::None;
  Modifier sub_modifier = Modifier::None;

  // This style with `other` laid over it: `other`'s colours win where set, and
  // its modifier changes apply after this style's.
  constexpr Style patch(const Style& other) const {
    Style result = *this;
    if (other.fg) result.fg = other.fg;
    if (other.bg) result.bg = other.bg;
    if (other.underline_color) result.underline_color = other.underline_color;
    result.add_modifier = (result.add_modifier & ~other.sub_modifier) | other.add_modifier;
    result.sub_modifier = (result.sub_modifier & ~other.add_modifier) | other.sub_modifier;
    return result;
  }

  friend constexpr bool operator==(const Style&, const Style&) = default;
};

}  // namespace tui
