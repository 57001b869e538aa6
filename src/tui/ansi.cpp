/*
 * Builds cursor moves and pen changes as escape sequences at the end of the caller's string. A pen
 * change compares two pens and passes the differing attributes and colours through one Sgr object,
 * which opens the sequence at its first parameter and closes it when destroyed.
 */
#include "tui/ansi.hpp"

#include <array>
#include <charconv>

namespace tui::ansi {
namespace {

void append_number(std::string& out, unsigned value) {
  std::array<char, 12> digits{};
  // An unsigned of 32 bits has at most 10 digits, so the 12 characters suffice and ec is not
  // checked.
  const auto [end, ec] = std::to_chars(digits.data(), digits.data() + digits.size(), value);
  out.append(digits.data(), end);
}

// One SGR parameter list, separated by ';', inside "ESC[" ... "m".
class Sgr {
 public:
  explicit Sgr(std::string& out) : out_(out) {}
  // The final 'm' is written here, so the sequence is incomplete while the object lives; without
  // parameters nothing is written at all.
  ~Sgr() {
    if (open_) out_ += 'm';
  }
  void param(unsigned value) {
    out_.append(open_ ? ";" : "\x1b[");
    open_ = true;
    append_number(out_, value);
  }

 private:
  std::string& out_;
  bool open_ = false;
};

enum class Layer { Foreground, Background, Underline };

void color_params(Sgr& sgr, Layer layer, const Color& c) {
  // The extended code plus one restores the layer's default colour: 39, 49 or 59.
  const unsigned extended = layer == Layer::Foreground ? 38 : layer == Layer::Background ? 48 : 58;
  switch (c.kind()) {
    case Color::Kind::Reset:
      sgr.param(extended + 1);
      return;
    case Color::Kind::Named: {
      const auto n = static_cast<unsigned>(c.name());
      if (layer == Layer::Underline) {
        sgr.param(58);
        sgr.param(5);
        sgr.param(n);
        return;
      }
      const unsigned base = layer == Layer::Foreground ? 30 : 40;
      // Names 0 to 7 use the base range and 8 to 15 the bright one: n = 9 gives 30 + 60 + 1 = 91
      // as foreground and 101 as background.
      sgr.param(n < 8 ? base + n : base + 60 + (n - 8));
      return;
    }
    case Color::Kind::Indexed:
      sgr.param(extended);
      sgr.param(5);
      sgr.param(c.index());
      return;
    case Color::Kind::Rgb:
      sgr.param(extended);
      sgr.param(2);
      sgr.param(c.r());
      sgr.param(c.g());
      sgr.param(c.b());
      return;
  }
}

constexpr std::array<std::pair<Modifier, unsigned>, 9> kModifierCodes{{
    {Modifier::Bold, 1},
    {Modifier::Dim, 2},
    {Modifier::Italic, 3},
    {Modifier::Underlined, 4},
    {Modifier::SlowBlink, 5},
    {Modifier::RapidBlink, 6},
    {Modifier::Reversed, 7},
    {Modifier::Hidden, 8},
    {Modifier::CrossedOut, 9},
}};

}  // namespace

void append_move_to(std::string& out, std::uint16_t x, std::uint16_t y) {
  out.append("\x1b[");
  // The sequence takes the row first and counts from 1, so x = 4, y = 2 becomes ESC[3;5H.
  append_number(out, unsigned{y} + 1);
  out += ';';
  append_number(out, unsigned{x} + 1);
  out += 'H';
}

void append_pen_change(std::string& out, const Pen& from, const Pen& to) {
  if (from == to) return;
  Sgr sgr(out);
  Pen current = from;
  if ((from.modifier & ~to.modifier) != Modifier::None) {
    sgr.param(0);
    // Code 0 also clears the colours and the modifiers that should stay, so the comparisons below
    // must start from a default pen; comparing with `from` would leave out a colour both pens
    // share.
    current = Pen{};
  }
  const Modifier added = to.modifier & ~current.modifier;
  for (const auto& [modifier, code] : kModifierCodes) {
    if (contains(added, modifier)) sgr.param(code);
  }
  if (current.fg != to.fg) color_params(sgr, Layer::Foreground, to.fg);
  if (current.bg != to.bg) color_params(sgr, Layer::Background, to.bg);
  if (current.underline_color != to.underline_color) color_params(sgr, Layer::Underline, to.underline_color);
}

}  // namespace tui::ansi
