#pragma once
// The drawing routines that the frame and the dialogs share: the standard
// modal box, the dimming pass behind dialogs, the 256-colour conversion of a
// finished frame, the key-hint line, the text progress bar, the centred
// 80 % rectangle and word wrapping. They write into the toolkit's buffer or
// return styled lines, and keep no state. Main thread (drawing).

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "tui/block.hpp"
#include "tui/buffer.hpp"
#include "tui/color.hpp"
#include "tui/frame.hpp"
#include "tui/rect.hpp"
#include "tui/style.hpp"
#include "tui/text.hpp"

namespace ui::modal {

// The background of the screen and of every dialog.
inline constexpr tui::Color kBackground = tui::rgb(8, 10, 18);

// The frame of a dialog box: all borders in double lines in `color` on the
// background, the inside filled with the background, the title " {title} "
// bold in `color` at the top left.
tui::Block dialog_block(std::string_view title, tui::Color color);

// Draws the standard dialog box and returns the area inside its border:
// wanted size clamped to (area width - 4) x (area height - 4), centred with
// integer halves from the screen's top-left corner (callers pass the whole
// frame area), cleared, framed with double lines in `color` on the
// background, the title " {title} " bold in `color` at the top left. A
// zero-sized box draws nothing visible and gives an empty area.
tui::Rect draw_modal_frame(tui::Buffer& buffer, tui::Rect area, std::string_view title, tui::Color color,
                           std::uint16_t width, std::uint16_t height);

// A box of the wanted size, clamped to the area less `margin_x` columns and
// `margin_y` rows (saturating at 0), centred in `area` with integer halves.
tui::Rect centred_box(tui::Rect area, std::uint16_t width, std::uint16_t height, std::uint16_t margin_x,
                      std::uint16_t margin_y);

// Halves (rounding down) the three channels of every RGB foreground and
// background in the frame: 255 becomes 127, twice 63. Reset and indexed
// colours, underline colours, symbols and modifiers stay.
void dim_buffer(tui::Frame& frame);

// Lowers every foreground and background of the frame to the nearest entry
// of the 256-colour palette (ui::waveform_util::downgrade_color); underline
// colours stay.
void downgrade_colors_buffer(tui::Frame& frame);

struct KeyHint {
  std::string_view key;
  std::string_view label;
};

// "[key]" in the key colour, bold, then " label" in the muted grey; two
// unstyled spaces between pairs, none after the last. No pairs: an empty
// line.
tui::Line help_line(std::span<const KeyHint> hints);

// Two spans: `indent` spaces, then "[" + filled "=" + empty spaces + "]" in
// the accent colour, where the bar is min(45, width - indent - 4) cells and
// the filled part bar * percent / 100 (integer division). A percent above
// 100 gives a longer bar, which the row clips.
tui::Line progress_bar_line(std::uint32_t percent, std::uint16_t width, std::uint16_t indent);

// The middle 80 % x 80 % of `area` (Percentage 10/80/10 both ways).
tui::Rect centered_rect_percent(tui::Rect area);

// Greedy word wrapping by bytes: each line-feed-separated piece (the empty
// piece after a final line feed included) is trimmed of white space; an
// empty piece gives an empty line; otherwise its words (separated by any
// Unicode white space) join a line after one space while the line stays
// within `width` bytes. A longer word stands alone on its line, unbroken.
// Each line is one span in `style`. Width 0 gives no lines.
std::vector<tui::Line> wrap_text(std::string_view text, std::uint16_t width, const tui::Style& style);

}  // namespace ui::modal
