#pragma once
// Colours of a cell: the terminal's default (Reset), one of the 16 named
// colours, an index of the 256-colour palette, or a 24-bit RGB value. A plain
// 4-byte value; drawing code on the main thread makes and compares millions of
// them per second.

#include <cstdint>

namespace tui {

enum class NamedColor : std::uint8_t {
  Black, Red, Green, Yellow, Blue, Magenta, Cyan, Gray,
  DarkGray, LightRed, LightGreen, LightYellow, LightBlue, LightMagenta, LightCyan, White,
};

class Color {
 public:
  enum class Kind : std::uint8_t { Reset, Named, Indexed, Rgb };

  constexpr Color() = default;  // Reset
  static constexpr Color reset() { return Color(); }
  static constexpr Color named(NamedColor name) {
    return Color(Kind::Named, static_cast<std::uint8_t>(name), 0, 0);
  }
  static constexpr Color indexed(std::uint8_t index) { return Color(Kind::Indexed, index, 0, 0); }
  static constexpr Color rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return Color(Kind::Rgb, r, g, b);
  }

  constexpr Kind kind() const { return kind_; }
  constexpr bool is_rgb() const { return kind_ == Kind::Rgb; }
  // REQUIRES: kind() == Rgb
  constexpr std::uint8_t r() const { return a_; }
  constexpr std::uint8_t g() const { return b_; }
  constexpr std::uint8_t b() const { return c_; }
  // REQUIRES: kind() == Indexed
  constexpr std::uint8_t index() const { return a_; }
  // REQUIRES: kind() == Named
  constexpr NamedColor name() const { return static_cast<NamedColor>(a_); }

  friend constexpr bool operator==(const Color&, const Color&) = default;

 private:
  constexpr Color(Kind kind, std::uint8_t a, std::uint8_t b, std::uint8_t c)
      : kind_(kind), a_(a), b_(b), c_(c) {}

  Kind kind_ = Kind::Reset;
  std::uint8_t a_ = 0;
  std::uint8_t b_ = 0;
  std::uint8_t c_ = 0;
};

constexpr Color rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) { return Color::rgb(r, g, b); }

}  // namespace tui
