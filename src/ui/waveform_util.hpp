#pragma once
// Colour capability of the terminal and the 256-colour fallback. Every
// element is drawn in explicit 24-bit colours; on a terminal without true
// colour the finished frame is converted cell by cell to the nearest entry
// of the standard 256-colour palette.
//
// The capability test reads only TERM_PROGRAM and TERM_PROGRAM_VERSION: only
// Apple's Terminal before version 465 lacks true colour. It is decided once
// per process (later changes of the environment have no effect); tests pin
// it with TrueColorOverride. Any thread; downgrade_color is pure arithmetic
// with no allocation.

#include <optional>
#include <string_view>

#include "tui/buffer.hpp"
#include "tui/color.hpp"

namespace ui::waveform_util {

// The capability rule on the two variables' values (none: unset or not
// valid UTF-8).
bool true_color_supported_for(std::optional<std::string_view> term_program,
                              std::optional<std::string_view> term_program_version);

// Whether this terminal shows 24-bit colour; read from the environment on
// the first call and kept for the life of the process.
bool is_true_color_supported();

// The nearest 256-colour palette index for an Rgb colour (cube levels 0, 95,
// 135, 175, 215, 255; a midway value takes the lower level; the grey ramp
// 232..255 wins only when strictly nearer). Other colours come back as they
// are.
tui::Color downgrade_color(tui::Color color);

// downgrade_color over the foreground and background of every cell.
void downgrade_buffer(tui::Buffer& buffer);

// Pins is_true_color_supported() to a value while it lives (tests, tools).
class TrueColorOverride {
 public:
  explicit TrueColorOverride(bool supported);
  ~TrueColorOverride();
  TrueColorOverride(const TrueColorOverride&) = delete;
  TrueColorOverride& operator=(const TrueColorOverride&) = delete;

 private:
  int previous_;
};

}  // namespace ui::waveform_util
