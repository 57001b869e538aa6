/*
 * Replays terminal output into a grid of cells and lists where that grid departs from a drawn
 * buffer. feed() splits the bytes into escape sequences, which csi() and sgr() turn into cursor,
 * pen or grid changes, and runs of text, which text() stamps into cells with the pen current at
 * that moment. Bytes must therefore arrive in the order they were written, though a sequence or a
 * UTF-8 character may be split between calls. Unsupported sequences are noted in problems_ and
 * replay goes on.
 */
#include "support/tui_vt.hpp"

#include <fmt/format.h>

#include <charconv>

#include "tui/dump.hpp"
#include "tui/unicode.hpp"

namespace test_support {
namespace {

// An empty field counts as 0: "1;;3" gives 1, 0, 3 and an empty string gives a single 0. The
// result thus has at least one element, so csi() can read n[0] unchecked and a bare "m" acts as a
// reset.
std::vector<int> numbers(std::string_view params) {
  std::vector<int> out;
  int value = 0;
  bool any = false;
  for (char c : params) {
    if (c == ';') {
      out.push_back(any ? value : 0);
      value = 0;
      any = false;
    } else if (c >= '0' && c <= '9') {
      value = value * 10 + (c - '0');
      any = true;
    }
  }
  out.push_back(any ? value : 0);
  return out;
}

std::string describe(const tui::ansi::Pen& pen) {
  return fmt::format("fg={} bg={} ul={} mod={}", tui::describe(pen.fg), tui::describe(pen.bg),
                     tui::describe(pen.underline_color), tui::describe(pen.modifier));
}

}  // namespace

VtScreen::VtScreen(std::uint16_t width, std::uint16_t height)
    : width_(width), height_(height), cells_(std::size_t{width} * height) {}

void VtScreen::feed(std::string_view bytes) {
  partial_.append(bytes);
  // rest is a view into partial_, so partial_ must not change until the loop ends. Each break
  // leaves its unfinished piece in rest, and the final erase removes just what was consumed.
  std::string_view rest = partial_;
  while (!rest.empty()) {
    if (rest[0] == '\x1b') {
      if (rest.size() < 2) break;
      if (rest[1] != '[') {
        problems_.push_back("escape sequence that is not CSI");
        rest.remove_prefix(2);
        continue;
      }
      std::size_t i = 2;
      while (i < rest.size() && !(rest[i] >= 0x40 && rest[i] <= 0x7E)) ++i;
      if (i == rest.size()) break;
      csi(rest.substr(2, i - 2), rest[i]);
      rest.remove_prefix(i + 1);
      continue;
    }
    const auto c = static_cast<unsigned char>(rest[0]);
    if (c < 0x20 || c == 0x7F) {
      problems_.push_back(fmt::format("control byte 0x{:02x} in the output", c));
      rest.remove_prefix(1);
      continue;
    }
    std::size_t end = rest.find('\x1b');
    if (end == std::string_view::npos) end = rest.size();
    // Keep an incomplete UTF-8 sequence at the end for the next feed.
    std::size_t cut = end;
    // Step back over continuation bytes to the last lead byte and compare the length it promises
    // with what is there. With E2 94 at the end, back is 1 and need is 3, so cut becomes end - 2
    // and both bytes wait.
    if (end == rest.size()) {
      std::size_t back = 0;
      while (back < 4 && back < end && (static_cast<unsigned char>(rest[end - 1 - back]) & 0xC0) == 0x80) ++back;
      if (back < end) {
        const auto lead = static_cast<unsigned char>(rest[end - 1 - back]);
        const std::size_t need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        if (need > back + 1) cut = end - 1 - back;
      }
    }
    // Only an unfinished character is left; going on without this break would loop forever,
    // consuming nothing.
    if (cut == 0) break;
    text(rest.substr(0, cut));
    rest.remove_prefix(cut);
  }
  partial_.erase(0, partial_.size() - rest.size());
}

void VtScreen::text(std::string_view bytes) {
  tui::GraphemeIterator it(bytes);
  while (auto g = it.next()) {
    // A two-column cluster must fit whole: at width 40 it is refused at column 39. There is no
    // wrapping, so the rest of the run is dropped under one problem entry.
    if (x_ + g->width > width_ || y_ >= height_) {
      problems_.push_back(fmt::format("text '{}' past the edge at {},{}", g->symbol, x_, y_));
      return;
    }
    Cell& lead = cells_[std::size_t{y_} * width_ + x_];
    lead.symbol.assign(g->symbol);
    lead.pen = pen_;
    // The right half holds an empty symbol, so text_rows() yields the cluster once with no stray
    // blank behind it.
    if (g->width == 2) {
      Cell& right = cells_[std::size_t{y_} * width_ + x_ + 1];
      right.symbol.clear();
      right.pen = pen_;
    }
    x_ = static_cast<std::uint16_t>(x_ + g->width);
  }
}

void VtScreen::csi(std::string_view params, char final) {
  if (!params.empty() && params[0] == '?') {
    if ((final == 'l' || final == 'h') && params == "?25") {
      cursor_visible_ = final == 'h';
    } else if (params != "?1049") {
      problems_.push_back(fmt::format("unknown private mode {}{}", params, final));
    }
    return;
  }
  switch (final) {
    case 'H': {
      const auto n = numbers(params);
      // Parameters are one-based with the row first, the grid is zero-based: ESC[3;5H gives y_ 2
      // and x_ 4. A position outside the grid is noticed only when text is written there.
      y_ = static_cast<std::uint16_t>(std::max(n[0], 1) - 1);
      x_ = static_cast<std::uint16_t>((n.size() > 1 ? std::max(n[1], 1) : 1) - 1);
      return;
    }
    case 'J':
      if (params == "2") {
        // Clearing keeps the pen's background but no other attribute, and the cursor stays where
        // it is.
        for (Cell& c : cells_) c = Cell{" ", tui::ansi::Pen{.bg = pen_.bg}};
      } else {
        problems_.push_back(fmt::format("unknown erase {}J", params));
      }
      return;
    case 'm':
      sgr(params);
      return;
    default:
      problems_.push_back(fmt::format("unknown sequence CSI {}{}", params, final));
  }
}

void VtScreen::sgr(std::string_view params) {
  using tui::Color;
  using tui::Modifier;
  const auto n = numbers(params);
  // Moves i to the colour's last number so that the loop's ++i lands on the next code: in
  // 38;5;196;1, i goes from 0 to 2 and the 1 is then read as bold. A malformed colour leaves i
  // alone, so its numbers are then read as codes.
  auto extended = [&](std::size_t& i) -> Color {
    if (i + 1 < n.size() && n[i + 1] == 5 && i + 2 < n.size()) {
      i += 2;
      return Color::indexed(static_cast<std::uint8_t>(n[i]));
    }
    if (i + 1 < n.size() && n[i + 1] == 2 && i + 4 < n.size()) {
      i += 4;
      return Color::rgb(static_cast<std::uint8_t>(n[i - 2]), static_cast<std::uint8_t>(n[i - 1]),
                        static_cast<std::uint8_t>(n[i]));
    }
    problems_.push_back("malformed extended colour");
    return Color::reset();
  };
  constexpr Modifier kByCode[] = {Modifier::None,      Modifier::Bold,       Modifier::Dim,
                                  Modifier::Italic,    Modifier::Underlined, Modifier::SlowBlink,
                                  Modifier::RapidBlink, Modifier::Reversed,  Modifier::Hidden,
                                  Modifier::CrossedOut};
  for (std::size_t i = 0; i < n.size(); ++i) {
    const int p = n[i];
    if (p == 0) {
      pen_ = {};
    } else if (p >= 1 && p <= 9) {
      pen_.modifier |= kByCode[p];
    } else if (p == 22) {
      pen_.modifier &= ~(Modifier::Bold | Modifier::Dim);
    } else if (p >= 23 && p <= 29 && p != 26) {
      // Off codes sit 20 above their on codes, so 27 clears kByCode[7], Reversed; 25 ends both
      // blink rates.
      const Modifier off = p == 25 ? (Modifier::SlowBlink | Modifier::RapidBlink) : kByCode[p - 20];
      pen_.modifier &= ~off;
    } else if (p >= 30 && p <= 37) {
      pen_.fg = Color::named(static_cast<tui::NamedColor>(p - 30));
    } else if (p >= 90 && p <= 97) {
      pen_.fg = Color::named(static_cast<tui::NamedColor>(p - 90 + 8));
    } else if (p >= 40 && p <= 47) {
      pen_.bg = Color::named(static_cast<tui::NamedColor>(p - 40));
    } else if (p >= 100 && p <= 107) {
      pen_.bg = Color::named(static_cast<tui::NamedColor>(p - 100 + 8));
    } else if (p == 38) {
      pen_.fg = extended(i);
    } else if (p == 48) {
      pen_.bg = extended(i);
    } else if (p == 58) {
      Color c = extended(i);
      // Named underline colours travel as indices 0..15.
      if (c.kind() == Color::Kind::Indexed && c.index() < 16) c = Color::named(static_cast<tui::NamedColor>(c.index()));
      pen_.underline_color = c;
    } else if (p == 39) {
      pen_.fg = Color::reset();
    } else if (p == 49) {
      pen_.bg = Color::reset();
    } else if (p == 59) {
      pen_.underline_color = Color::reset();
    } else {
      problems_.push_back(fmt::format("unknown SGR {}", p));
    }
  }
}

std::vector<std::string> VtScreen::text_rows() const {
  std::vector<std::string> rows;
  for (std::uint16_t y = 0; y < height_; ++y) {
    std::string row;
    for (std::uint16_t x = 0; x < width_; ++x) row.append(at(x, y).symbol);
    rows.push_back(std::move(row));
  }
  return rows;
}

std::vector<std::string> VtScreen::differences_from(const tui::Buffer& buffer) const {
  std::vector<std::string> out;
  for (std::uint16_t y = 0; y < height_; ++y) {
    for (std::uint16_t x = 0; x < width_; ++x) {
      const tui::Cell* expected = buffer.cell(x, y);
      if (expected == nullptr) continue;
      const Cell& shown = at(x, y);
      const tui::ansi::Pen pen{expected->fg, expected->bg, expected->underline_color, expected->modifier};
      // A wide cluster's right half has no colours of its own on screen.
      const bool pen_matters = !expected->is_continuation();
      if (shown.symbol != expected->symbol() || (pen_matters && shown.pen != pen)) {
        out.push_back(fmt::format("{},{}: screen '{}' {} / buffer '{}' {}", x, y, shown.symbol, describe(shown.pen),
                                  expected->symbol(), describe(pen)));
      }
    }
  }
  return out;
}

}  // namespace test_support
