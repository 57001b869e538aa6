/*
 * Turns the bytes of a font file into glyph pictures that can be drawn without FreeType. Loading
 * opens the library and the face, sets the size, then renders and copies out glyph 0 and the
 * printable characters, so the font bytes are needed only until it returns. Lookup is a plain
 * array access that falls back to glyph 0.
 */
#include "video/font.hpp"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <fmt/format.h>

#include <memory>
#include <string>

namespace video {
namespace {

struct LibraryCloser {
  void operator()(FT_Library library) const { FT_Done_FreeType(library); }
};
struct FaceCloser {
  void operator()(FT_Face face) const { FT_Done_Face(face); }
};
using Library = std::unique_ptr<std::remove_pointer_t<FT_Library>, LibraryCloser>;
using Face = std::unique_ptr<std::remove_pointer_t<FT_Face>, FaceCloser>;

std::string reason(FT_Error error) {
  const char* text = FT_Error_String(error);
  return text != nullptr ? std::string(text) : fmt::format("FreeType error {}", error);
}

core::Error load_error(const std::string& why) { return core::Error(fmt::format("Failed to load brand font: {}", why)); }

core::Result<GlyphBitmap> render(FT_Face face, FT_UInt index) {
  if (const FT_Error error = FT_Load_Glyph(face, index, FT_LOAD_NO_HINTING | FT_LOAD_RENDER)) {
    return core::fail(load_error(reason(error)));
  }
  const FT_GlyphSlot slot = face->glyph;
  const FT_Bitmap& bitmap = slot->bitmap;
  // The next load overwrites the slot, so its values are copied out. The linear advance is 16.16
  // fixed point: 1081344 / 65536 = 16.5 pixels.
  GlyphBitmap glyph{.left = slot->bitmap_left,
                    .top = slot->bitmap_top,
                    .width = bitmap.width,
                    .rows = bitmap.rows,
                    .advance = static_cast<float>(slot->linearHoriAdvance) / 65536.0F,
                    .coverage = std::vector<std::uint8_t>(std::size_t{bitmap.width} * bitmap.rows)};
  for (unsigned row = 0; row < bitmap.rows; ++row) {
    // The pitch is the signed byte distance between rows and may differ from the width; the copy
    // is packed tightly.
    const unsigned char* source = bitmap.buffer + static_cast<std::ptrdiff_t>(row) * bitmap.pitch;
    std::copy(source, source + bitmap.width, glyph.coverage.begin() + static_cast<std::ptrdiff_t>(row * bitmap.width));
  }
  return glyph;
}

}  // namespace

core::Result<TitleFont> TitleFont::load(std::span<const std::uint8_t> font_file, float pixels) {
  FT_Library raw_library = nullptr;
  if (const FT_Error error = FT_Init_FreeType(&raw_library)) return core::fail(load_error(reason(error)));
  const Library library(raw_library);
  FT_Face raw_face = nullptr;
  if (const FT_Error error = FT_New_Memory_Face(library.get(), font_file.data(),
                                                static_cast<FT_Long>(font_file.size()), 0, &raw_face)) {
    return core::fail(load_error(reason(error)));
  }
  // Declared after the library, so that the face is released first.
  const Face face(raw_face);
  // The size counts 1/64 points, and at 72 dpi a point is a pixel: 28 pixels become 1792.
  if (const FT_Error error = FT_Set_Char_Size(face.get(), 0, static_cast<FT_F26Dot6>(pixels * 64.0F), 72, 72)) {
    return core::fail(load_error(reason(error)));
  }
  TitleFont font;
  core::Result<GlyphBitmap> missing = render(face.get(), 0);
  if (!missing) return core::fail(missing.error());
  font.missing_ = std::move(*missing);
  for (std::size_t i = 0; i < kCount; ++i) {
    // A character the font lacks gets index 0, the same picture as missing_.
    const FT_UInt index = FT_Get_Char_Index(face.get(), static_cast<FT_ULong>(kFirst + i));
    core::Result<GlyphBitmap> glyph = render(face.get(), index);
    if (!glyph) return core::fail(glyph.error());
    font.printable_[i] = std::move(*glyph);
  }
  return font;
}

const GlyphBitmap& TitleFont::glyph(char c) const {
  // Without the cast, bytes above 0x7F would be negative where char is signed. 'A' (65) lands in
  // slot 33.
  const auto code = static_cast<unsigned char>(c);
  if (code < kFirst || code >= kFirst + kCount) return missing_;
  return printable_[code - kFirst];
}

}  // namespace video
