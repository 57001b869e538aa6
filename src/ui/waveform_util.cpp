#include "ui/waveform_util.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <cstdint>
#include <limits>

#include "core/utf8.hpp"

namespace ui::waveform_util {
namespace {

constexpr unsigned kFirstSupportedAppleTerminal = 465;

// -1: no override; 0 or 1: the pinned answer.
std::atomic<int> g_override{-1};

std::optional<std::string_view> utf8_env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || !core::is_valid_utf8(value)) return std::nullopt;
  return std::string_view(value);
}

// The major version: the text before the first ".", an unsigned 32-bit
// decimal with one optional leading "+".
std::optional<std::uint32_t> major_version(std::string_view version) {
  std::string_view major = version.substr(0, version.find('.'));
  if (!major.empty() && major.front() == '+') major.remove_prefix(1);
  if (major.empty()) return std::nullopt;
  std::uint32_t value = 0;
  const auto [end, ec] = std::from_chars(major.data(), major.data() + major.size(), value);
  if (ec != std::errc() || end != major.data() + major.size()) return std::nullopt;
  return value;
}

constexpr std::array<int, 6> kCubeLevels{0, 95, 135, 175, 215, 255};

// The nearest cube level's index for each channel value; midway values take
// the lower level. A table, as the pass runs over every cell of every frame.
constexpr std::array<std::uint8_t, 256> kNearestCubeIndex = [] {
  std::array<std::uint8_t, 256> table{};
  for (int c = 0; c < 256; ++c) {
    int best = 0;
    for (int i = 1; i < 6; ++i) {
      const int d = c - kCubeLevels[i] < 0 ? kCubeLevels[i] - c : c - kCubeLevels[i];
      const int d_best = c - kCubeLevels[best] < 0 ? kCubeLevels[best] - c : c - kCubeLevels[best];
      if (d < d_best) best = i;
    }
    table[c] = static_cast<std::uint8_t>(best);
  }
  return table;
}();

constexpr int square(int v) { return v * v; }

}  // namespace

bool true_color_supported_for(std::optional<std::string_view> term_program,
                              std::optional<std::string_view> term_program_version) {
  if (!term_program || *term_program != "Apple_Terminal") return true;
  const auto major = major_version(term_program_version.value_or(""));
  return major && *major >= kFirstSupportedAppleTerminal;
}

bool is_true_color_supported() {
  if (const int pinned = g_override.load(); pinned >= 0) return pinned == 1;
  // Decided once per process; later changes of the environment are ignored.
  static const bool SUPPORTED = true_color_supported_for(utf8_env("TERM_PROGRAM"), utf8_env("TERM_PROGRAM_VERSION"));
  return SUPPORTED;
}

tui::Color downgrade_color(tui::Color color) {
  if (!color.is_rgb()) return color;
  const int r = color.r(), g = color.g(), b = color.b();

  const int ri = kNearestCubeIndex[r], gi = kNearestCubeIndex[g], bi = kNearestCubeIndex[b];
  const int cube = 16 + 36 * ri + 6 * gi + bi;
  const int d_cube = square(r - kCubeLevels[ri]) + square(g - kCubeLevels[gi]) + square(b - kCubeLevels[bi]);

  const int sum = r + g + b;
  int k = 0;  // the grey ramp step: index 232 + k, level 8 + 10k
  if (sum > 728) {
    k = 23;
  } else if (sum >= 12) {
    // round((floor(s / 3) - 8) / 10), halves away from zero, within 0..23.
    const int numerator = sum / 3 - 8;
    k = std::clamp(numerator >= 0 ? (numerator + 5) / 10 : -((-numerator + 5) / 10), 0, 23);
  }
  const int grey_index = 232 + k;
  const int grey_level = 8 + 10 * k;
  const int d_grey = square(r - grey_level) + square(g - grey_level) + square(b - grey_level);
  return tui::Color::indexed(static_cast<std::uint8_t>(d_grey < d_cube ? grey_index : cube));
}

void downgrade_buffer(tui::Buffer& buffer) {
  for (tui::Cell& cell : buffer.cells()) {
    cell.fg = downgrade_color(cell.fg);
    cell.bg = downgrade_color(cell.bg);
  }
}

TrueColorOverride::TrueColorOverride(bool supported) : previous_(g_override.exchange(supported ? 1 : 0)) {}

TrueColorOverride::~TrueColorOverride() { g_override.store(previous_); }

}  // namespace ui::waveform_util
