#pragma once
// The video title's typeface: Hack Regular, embedded in the program at build
// time and rasterised once per export at a fixed pixel size with FreeType
// (unhinted, so glyph placement follows the outline's own metrics). The
// glyphs of the printable ASCII characters are rendered on loading; any other
// character draws the font's glyph 0. Immutable after loading; any thread.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "core/error.hpp"

namespace video {

struct GlyphBitmap {
  std::int32_t left = 0;  // bitmap's left edge from the pen, pixels
  std::int32_t top = 0;   // bitmap's top row above the baseline, pixels
  std::uint32_t width = 0;
  std::uint32_t rows = 0;
  float advance = 0.0F;                // unrounded, pixels
  std::vector<std::uint8_t> coverage;  // rows x width, 0..255
};

// The bytes of the embedded Hack Regular TrueType file.
std::span<const std::uint8_t> embedded_title_font();

class TitleFont {
 public:
  static constexpr float kTitlePixels = 28.0F;

  // Parses `font_file` and renders its glyphs at `pixels`. Fails with
  // "Failed to load brand font: {}" (FreeType's reason) for bytes that are
  // not a font it reads. `font_file` need not outlive the result.
  static core::Result<TitleFont> load(std::span<const std::uint8_t> font_file, float pixels = kTitlePixels);

  const GlyphBitmap& glyph(char c) const;
  float advance(char c) const { return glyph(c).advance; }

 private:
  static constexpr std::size_t kFirst = 0x20;
  static constexpr std::size_t kCount = 0x7F - kFirst;
  std::array<GlyphBitmap, kCount> printable_;
  GlyphBitmap missing_;  // glyph 0
};

}  // namespace video
